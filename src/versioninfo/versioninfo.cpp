/*
 * Gathers the version facts the build supplies, as macros and generated date strings, into one
 * shared Fields object, and turns them into display text. HeaderLines builds on VersionNumber and
 * puts N/A in place of empty texts. The toolchain and processor lines need no Fields: they come
 * from predefined compiler macros and Qt's own queries.
 */
#include "versioninfo/versioninfo.h"

#include <QtGlobal>

#include "version_data.h"
#include "versioninfo/build_time.h"

namespace {

QString OrNotAvailable(const QString& text) { return text.isEmpty() ? QStringLiteral("N/A") : text; }

}  // namespace

const TVersionInfo::Fields& TVersionInfo::Get() {
  // Built on the first call and shared by later ones. The values are matched to members by
  // position, so they must keep the declaration order in Fields: two swapped ints would still
  // compile.
  static const Fields fields{true,
                             KOVRAF_VERSION_MAJOR,
                             KOVRAF_VERSION_MINOR,
                             KOVRAF_VERSION_PATCH,
                             KOVRAF_VERSION_TWEAK,
                             QString::fromLatin1(kProgramBuildDate),
                             QString::fromLatin1(kProgramBuildTime),
                             QStringLiteral(KOVRAF_FILE_DESCRIPTION),
                             QStringLiteral(KOVRAF_COPYRIGHT),
                             QStringLiteral(KOVRAF_COMPANY)};
  return fields;
}

QString TVersionInfo::VersionNumber(const Fields& fields) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(fields.major)
      .arg(fields.minor)
      .arg(fields.release)
      .arg(fields.build);
}

QString TVersionInfo::HeaderLines(const Fields& fields) {
  const QString version =
      fields.has_version
          ? QStringLiteral("%1, Compiled: %2 at %3")
                .arg(VersionNumber(fields), fields.build_date, fields.build_time)
          : QStringLiteral("Not available");
  const QString lines = OrNotAvailable(fields.file_description) + "\r\nVersion: " + version +
                        "\r\n" + OrNotAvailable(fields.legal_copyright) + "\r\n" +
                        OrNotAvailable(fields.company_name);
  // Cuts from the end, so an overlong text loses the company name first.
  return lines.left(255);
}

QString TVersionInfo::ToolchainLine() {
#if defined(__clang__)
  // Clang also defines __GNUC__, so it has to be tested for before GCC.
  const QString compiler = QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
  const QString compiler = QStringLiteral("GCC " __VERSION__);
#else
  const QString compiler = QStringLiteral("C++ compiler");
#endif
  return QStringLiteral("Qt %1, %2, %3 - %4")
      .arg(QString::fromLatin1(qVersion()), compiler, QSysInfo::buildCpuArchitecture(),
           QSysInfo::kernelType() == QLatin1String("linux") ? QStringLiteral("Linux")
                                                              : QSysInfo::kernelType());
}

QString TVersionInfo::ProcessorTagsLine() {
  // Each tag brings its own leading blank, as in " x86_64 SSE2". The macros tell what the compiler
  // could generate code for, not what the running processor offers.
  QString tags = " " + QSysInfo::buildCpuArchitecture();
#if defined(__SSE2__)
  tags += QStringLiteral(" SSE2");
#endif
#if defined(__AVX__)
  tags += QStringLiteral(" AVX");
#endif
#if defined(__AVX2__)
  tags += QStringLiteral(" AVX2");
#endif
  return tags;
}
