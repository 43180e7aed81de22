/*
 * Turns an indented text outline into a flat list of nodes in pre-order, each with its depth and
 * its parent's index, and indexes them by code and by path. Load runs ParseOutline over the whole
 * text, then SplitNodeLine and BlockNumber on each node's line, and records the first node for
 * each folded code. Find, Path and FindPath only read what Load built: Path climbs Parent links to
 * a root, and FindPath folds and compares every node's path in turn, so its cost grows with the
 * node count.
 */
#include "KuvPlus/files/ResourcesOutline.h"

#include <charconv>
#include <limits>

namespace kuv {

namespace {

constexpr char kPathSeparator = '\\';

bool IsIndent(char c) { return c == '\t' || c == ' '; }

// Upper case for comparisons without regard to letter case: ASCII letters,
// and in UTF-8 the accented letters of the Latin-1 range (U+00E0-U+00FE but
// the division sign), which is what a Windows-1252 outline can hold.
std::string Folded(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = char(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // After a 0xC3 lead byte, subtracting 32 from the second byte maps U+00E0..U+00FE to
            // U+00C0..U+00DE, e.g. C3 A4 becomes C3 84; stepping past that byte keeps it from
            // being read on its own.
            const unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i + 1] = char(next - 32);
            ++i;
        }
    }
    return out;
}

}  // namespace

bool ParseOutline(std::string_view text, std::vector<TOutlineNode>& nodes, int& errorLine) {
    nodes.clear();
    errorLine = 0;
    int lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end;
        // A CR directly followed by LF is one line end; a line end at the very end moves `at` to
        // the size and ends the loop without an empty node.
        if (at < text.size()) at += (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
        ++lineNumber;

        size_t indent = 0;
        while (indent < line.size() && IsIndent(line[indent])) ++indent;
        TOutlineNode node;
        node.Line = std::string(line.substr(indent));
        node.LineNumber = lineNumber;
        if (!nodes.empty()) {
            const TOutlineNode& previous = nodes.back();
            // Indentation may rise by at most one level; on a jump the nodes already parsed stay
            // in `nodes`.
            if (indent > size_t(previous.Depth) + 1) {
                errorLine = lineNumber;
                return false;
            }
            node.Depth = int(indent);
            if (node.Depth == previous.Depth + 1) {
                node.Parent = int(nodes.size()) - 1;
            } else {
                // A sibling of the previous node or of its ancestor at this depth.
                int sibling = int(nodes.size()) - 1;
                while (nodes[size_t(sibling)].Depth > node.Depth) sibling = nodes[size_t(sibling)].Parent;
                // With depths 0, 1, 2 and then a line at depth 1, the walk goes from the depth-2
                // node to its parent at depth 1 and stops, so the new node takes that node's
                // parent, index 0; a line at depth 0 reaches a root and gets parent -1.
                node.Parent = nodes[size_t(sibling)].Parent;
            }
        }
        nodes.push_back(std::move(node));
    }
    return true;
}

TNodeLine SplitNodeLine(std::string_view line) {
    TNodeLine out;
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        out.Name = std::string(line);
        return out;
    }
    out.Folder = false;
    out.Name = std::string(line.substr(0, comma));
    std::string* fields[] = {&out.Unused, &out.Code};
    std::string_view rest = line.substr(comma + 1);
    // The second and third fields each end at the next comma; when none is left the later fields
    // stay empty, so "A,x,C" gives Name A, Unused x, Code C and an empty Rest.
    for (std::string* field : fields) {
        comma = rest.find(',');
        *field = std::string(rest.substr(0, comma));
        if (comma == std::string_view::npos) return out;
        rest = rest.substr(comma + 1);
    }
    out.Rest = std::string(rest);
    return out;
}

int BlockNumber(std::string_view field) {
    while (!field.empty() && IsIndent(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsIndent(field.back())) field.remove_suffix(1);
    // from_chars does not take a leading '+', so it is removed here, and the digit check keeps
    // "+-5" from being read as -5. " +12 " gives 12; "12a" gives 0 because the parse stops short
    // of the end; a value outside int gives 0 through the error code.
    const bool plus = !field.empty() && field.front() == '+';
    if (plus) field.remove_prefix(1);
    if (field.empty() || (plus && (field.front() < '0' || field.front() > '9'))) return 0;
    int value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

bool TVehicleIndex::Load(std::string_view text, int& errorLine) {
    Clear();
    std::vector<TOutlineNode> lines;
    if (!ParseOutline(text, lines, errorLine)) return false;
    nodes_.reserve(lines.size());
    for (TOutlineNode& line : lines) {
        TNodeLine split = SplitNodeLine(line.Line);
        TNode node;
        node.Text = std::move(split.Name);
        node.Code = std::move(split.Code);
        node.Block = split.Folder ? 0 : BlockNumber(split.Rest);
        node.Depth = line.Depth;
        node.Parent = line.Parent;
        // emplace leaves an existing key alone, so for a repeated code the earliest node is the
        // one Find returns; empty codes are never keyed.
        if (!node.Code.empty()) firstByCode_.emplace(Folded(node.Code), int(nodes_.size()));
        nodes_.push_back(std::move(node));
    }
    return true;
}

void TVehicleIndex::Clear() {
    nodes_.clear();
    firstByCode_.clear();
}

int TVehicleIndex::Find(std::string_view code) const {
    const auto found = firstByCode_.find(Folded(code));
    return found == firstByCode_.end() ? -1 : found->second;
}

std::string TVehicleIndex::Path(size_t index) const {
    std::vector<const std::string*> texts;
    for (int at = int(index); at >= 0; at = nodes_[size_t(at)].Parent) texts.push_back(&nodes_[size_t(at)].Text);
    std::string path;
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        // A separator precedes every text but the first, even when the root's text is empty: root
        // "A" with child "B" gives "A\B".
        if (!path.empty() || it != texts.rbegin()) path += kPathSeparator;
        path += **it;
    }
    return path;
}

int TVehicleIndex::FindPath(std::string_view path) const {
    const std::string wanted = Folded(path);
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (Folded(Path(i)) == wanted) return int(i);
    return -1;
}

}  // namespace kuv
