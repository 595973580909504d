/* Death-test pattern for the report of a failed KASSERT. */
#ifndef KASSERT_REPORT_H
#define KASSERT_REPORT_H

#include <cstring>
#include <string>

/* Regex matching "source.cpp:LINE: Assertion `expr' failed." for an exact expression text. */
inline std::string kassert_report(const char *source, const char *expr)
{
    std::string pattern = std::string(source) + "\\.cpp:[0-9]+: Assertion `";
    for (const char *c = expr; *c; c++) {
        if (std::strchr(".[]()*+?{}|^$\\", *c))
            pattern += '\\';
        pattern += *c;
    }
    return pattern + "' failed\\.";
}

#endif
