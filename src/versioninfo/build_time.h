// When the program was built (local time), written by the build into a generated source each
// time the program's sources or its configuration change.
#pragma once

extern const char* const kProgramBuildDate;  // yyyy-mm-dd
extern const char* const kProgramBuildTime;  // hh:mm:ss
