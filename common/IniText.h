// INI text held in memory, as the program's settings, configuration texts
// and language tables use it.
//
//   [Section]          sections and keys compare without regard to case
//   Key=Value          key and value trimmed around the first "="
//   ; comment          lines starting with ";" are ignored, as are blank lines
//
// Lines before the first section header, and lines without "=", are ignored.
// Sections and keys keep the order in which they first appeared; writing a
// key that exists replaces its value in place. ToText writes "\r\n" lines
// with an empty line between sections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kuv {

class TIniText {
public:
    TIniText() = default;
    explicit TIniText(std::string_view text) { LoadFromText(text); }

    void Clear() { sections_.clear(); }
    void LoadFromText(std::string_view text);  // replaces the contents
    std::string ToText() const;

    bool ValueExists(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // Decimal or "0x"-prefixed hexadecimal; anything else gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* Find(std::string_view section) const;
    Section& FindOrAdd(std::string_view section);
    std::vector<Section> sections_;
};

// An INI file on disk: read once when opened (a missing or unreadable file
// reads as empty), every write saved at once. Save writes a temporary file
// beside the target and renames it over, so a failed save never leaves a
// half-written settings file.
class TIniFile {
public:
    explicit TIniFile(std::string path);
    const std::string& Path() const { return path_; }
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const {
        return text_.ReadString(section, key, defaultValue);
    }
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
        return text_.ReadInteger(section, key, defaultValue);
    }
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);

private:
    bool Save();
    std::string path_;
    TIniText text_;
};

}  // namespace kuv
