// The program's own version information, read once and kept for the life of the process.
#pragma once

#include <QString>

class TVersionInfo {
 public:
  struct Fields {
    bool has_version = false;
    int major = 0, minor = 0, release = 0, build = 0;
    QString build_date;  // yyyy-mm-dd
    QString build_time;  // hh:mm:ss
    QString file_description, legal_copyright, company_name;
  };
  static const Fields& Get();

  // The version number as the About box and --version show it: major.minor.release.build.
  static QString VersionNumber(const Fields& fields);
  // The About box's first four lines (at most 255 characters in all).
  static QString HeaderLines(const Fields& fields);
  // Toolkit, compiler and target; and the processor-family tags of the build.
  static QString ToolchainLine();
  static QString ProcessorTagsLine();
};
