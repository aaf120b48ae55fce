// TGetHTTPTH: sends one request from the Data page and streams the reply to the window.
#pragma once

#include <stop_token>
#include <string>

namespace komumikacna {

class TGetHTTPTH {
 public:
  TGetHTTPTH(std::string host, std::string port, std::string request);
  ~TGetHTTPTH();
  TGetHTTPTH(const TGetHTTPTH&) = delete;
  TGetHTTPTH& operator=(const TGetHTTPTH&) = delete;

  // Nothing stops a request early: it ends when the controller stops sending or closes.
  void Execute(std::stop_token stop);

 private:
  std::string host_;
  std::string port_;
  std::string request_;
};

}  // namespace komumikacna
