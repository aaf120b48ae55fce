# Run by the build, not by configuring: writes the date and time of this build of the program
# into the source given as OUT, for the About box.
string(TIMESTAMP build_date "%Y-%m-%d")
string(TIMESTAMP build_time "%H:%M:%S")
file(WRITE "${OUT}" "// Written by the build: when the program was built.
#include \"versioninfo/build_time.h\"

const char* const kProgramBuildDate = \"${build_date}\";
const char* const kProgramBuildTime = \"${build_time}\";
")
