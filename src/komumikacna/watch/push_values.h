// The values in a push body that the Watch can follow: the XML elements and JSON members
// whose value is a number, and the pushing device's ID.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace komumikacna::watch {

// Name and value text of every element <Name>value</Name> (no nested elements) or member
// "Name": value / "Name": "value" whose value is a number, in body order.
std::vector<std::pair<std::string, double>> PushNumbers(std::string_view body);
// The ID element or member's value; empty when there is none.
std::string PushDeviceId(std::string_view body);

}  // namespace komumikacna::watch
