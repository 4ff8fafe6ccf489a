// How the library reads a converter INI file, key by key, and what in it a
// person would not expect: LF line ends, section names in the wrong case,
// unknown keys, characters after a number that the library ignores, values
// the converter cannot use. The file goes through the library's own
// configuration classes, so every value shown is the one the library uses.
//   "[UART]\r\nbaud=115200O\r\n..." -> UART/baud 115200, warning: "O" ignored
//   "[uart]\r\n..."                 -> error: no section UART, [uart] found
//   LF line ends only               -> error: the file reads as one line
//   "[UART] ; serial\r\n..."         -> error: no section UART, line 1 is no
//                                      header (text after the ']')
// Findings carry the line they are about and come in the file's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/converter_config.h"

namespace taverlin::tools {

enum class FindingLevel { kError, kWarning, kNote };

struct ConfigFinding {
    FindingLevel level = FindingLevel::kError;
    std::string key;   // "UART/baud", "[uart]", or empty for the whole file
    std::string text;  // what is wrong and what to do
    size_t line = 0;   // counted from 1, as the library cuts lines (at CR); 0: the whole file
};

// One key as the library reads it.
struct KeyReading {
    std::string key;      // "UART/baud"
    bool written = false; // the section holds the key
    std::string text;     // its value as written
    size_t line = 0;      // where it is written; 0 when it is not
    bool read = false;    // false when the load stopped before this key
    uint32_t value = 0;   // what the library uses
    bool used = true;     // false for keys the library stores but never uses
};

struct ConfigCheck {
    bool loaded = false;  // what VELA_SetReference returns for this file
    ConverterConfig config;
    std::vector<KeyReading> keys;
    std::vector<ConfigFinding> findings;

    bool HasErrors() const;
    // The first error as DescribeFinding gives it, or empty when there is none.
    std::string FirstError() const;
    // The errors and warnings about the serial line settings, the ones a
    // failing VELA_StartCAN may stem from, joined with "; ".
    std::string LineSettingProblems() const;
};

ConfigCheck CheckConfigFile(const std::string& path);

// "line 3: UART/stopbit: text"; without the line for the whole file.
std::string DescribeFinding(const ConfigFinding& finding);

// The report that taverlin-config prints: the keys, then the findings.
std::string FormatConfigCheck(const ConfigCheck& check, const std::string& path);

}  // namespace taverlin::tools
