/*
 * Keeps INI text in memory as an ordered list of sections, each an ordered list of key and value
 * pairs, with section and key names matched by SameText. LoadFromText parses text into that list,
 * the Read functions look a name up and fall back to a default, and WriteString replaces or
 * appends. ToText writes it all back with CRLF line ends, and TIniFile loads its file once at
 * construction and rewrites the whole file after each write.
 */
#include "common/IniText.h"

#include "common/FileUtil.h"
#include "common/Text.h"

#include <charconv>

namespace kuv {

void TIniText::LoadFromText(std::string_view text) {
    sections_.clear();
    Section* current = nullptr;
    size_t pos = 0;
    // Running while pos <= size also reads a last line that has no newline; a trailing newline
    // leaves one empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimView(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // For "[Port]" close is 5 and substr(1, 4) gives "Port"; a header without ']' takes
            // the rest of the line as its name.
            const std::string_view name =
                TrimView(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            // A repeated section header continues the earlier section instead of adding a second
            // one.
            current = &FindOrAdd(name);
            continue;
        }
        const auto eq = line.find('=');
        // Pairs before the first header and lines without '=' are dropped; only the first '='
        // splits, so "a = b=c" gives key a and value b=c.
        if (!current || eq == std::string_view::npos) continue;
        const std::string_view key = TrimView(line.substr(0, eq));
        if (key.empty()) continue;
        const std::string_view value = TrimView(line.substr(eq + 1));
        // A repeated key keeps its first position and takes the later value.
        bool replaced = false;
        for (auto& e : current->entries)
            if (SameText(e.key, key)) {
                e.value.assign(value);
                replaced = true;
                break;
            }
        if (!replaced) current->entries.push_back({std::string(key), std::string(value)});
    }
}

// Comments and blank lines from the loaded text are not kept; sections are separated by one empty
// line.
std::string TIniText::ToText() const {
    std::string out;
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (i) out += "\r\n";
        out += '[';
        out += sections_[i].name;
        out += "]\r\n";
        for (const auto& e : sections_[i].entries) {
            out += e.key;
            out += '=';
            out += e.value;
            out += "\r\n";
        }
    }
    return out;
}

const TIniText::Section* TIniText::Find(std::string_view section) const {
    for (const auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

// The returned reference lasts only until the next section is added, since push_back may move the
// vector's elements.
TIniText::Section& TIniText::FindOrAdd(std::string_view section) {
    for (auto& s : sections_)
        if (SameText(s.name, section)) return s;
    sections_.push_back({std::string(section), {}});
    return sections_.back();
}

bool TIniText::ValueExists(std::string_view section, std::string_view key) const {
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (SameText(e.key, key)) return true;
    return false;
}

std::string TIniText::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (SameText(e.key, key)) return e.value;
    return std::string(defaultValue);
}

// Accepts an optional sign, then decimal, 0x hex or $ hex, and the whole rest must be digits:
// "-0x10" gives -16 and "$1F" gives 31, while "12a", "0x", "-" and values outside 32 bits give the
// default.
int TIniText::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const std::string text = ReadString(section, key);
    std::string_view v = TrimView(text);
    if (v.empty()) return defaultValue;
    bool negative = false;
    if (v.front() == '-' || v.front() == '+') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    } else if (!v.empty() && v.front() == '$') {
        base = 16;
        v.remove_prefix(1);
    }
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
    if (ec != std::errc() || ptr != v.data() + v.size() || v.empty()) return defaultValue;
    // The sign is applied after parsing, so "-2147483648" parses as 2147483648 and still ends in
    // range.
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return defaultValue;
    return static_cast<int>(value);
}

void TIniText::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section& s = FindOrAdd(section);
    // An existing key keeps its spelling and position; only its value changes.
    for (auto& e : s.entries)
        if (SameText(e.key, key)) {
            e.value.assign(value);
            return;
        }
    s.entries.push_back({std::string(key), std::string(value)});
}

void TIniText::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

std::vector<std::string> TIniText::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> TIniText::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* s = Find(section))
        for (const auto& e : s->entries) names.push_back(e.key);
    return names;
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
    std::string content;
    // A missing or unreadable file leaves the text empty and reports nothing.
    if (ReadWholeFile(path_, content)) text_.LoadFromText(content);
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    text_.WriteString(section, key, value);
    // The in-memory change stays even when saving fails; the result only tells whether the file
    // was written.
    return Save();
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    text_.WriteInteger(section, key, value);
    return Save();
}

bool TIniFile::Save() { return WriteWholeFileAtomic(path_, text_.ToText()); }

}  // namespace kuv
