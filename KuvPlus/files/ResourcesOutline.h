// The outline of the vehicle configuration tree (block 0 of the vehicle
// library, files/ResourcesFile.h), parsed and indexed.
//
// Text: one line per node, in pre-order. CR LF, a lone LF or a lone CR end
// a line; a line end at the very end adds no node. Each leading tab or blank
// is one level. The first line is a root (depth 0, whatever its
// indentation); every further line is
//   at the previous node's depth          its sibling
//   one level deeper                      its child
//   shallower                             a sibling of its ancestor at that depth
//   two or more levels deeper             an error: the outline is invalid
//
// Node line, after the indentation:
//   Name                                   a folder: no comma
//   Name,unused,CODE,BLOCK                 split at the first three commas;
//                                          missing fields are empty
// CODE is compared with the unit's CAN code (16 hex digits) without regard
// to letter case; BLOCK is the configuration's block number in decimal, 0
// (no configuration) when it is missing or not a decimal number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kuv {

struct TOutlineNode {
    std::string Line;     // the line after its indentation
    int Depth = 0;
    int Parent = -1;      // index of the parent node; -1 for a root
    int LineNumber = 0;   // 1 for the first line
};

// Parses `text` into nodes in index order (pre-order). False on a level
// jump, with `errorLine` the line's number (from 1) and the nodes before it
// kept.
bool ParseOutline(std::string_view text, std::vector<TOutlineNode>& nodes, int& errorLine);

struct TNodeLine {
    bool Folder = true;  // no comma in the line
    std::string Name;    // the whole line for a folder
    std::string Unused;  // second field
    std::string Code;    // third field
    std::string Rest;    // everything after the third comma
};
TNodeLine SplitNodeLine(std::string_view line);

// A decimal integer with optional blanks around it and an optional sign;
// 0 when `field` is anything else or out of range.
int BlockNumber(std::string_view field);

// The tree's nodes with what the window shows and looks up: each node's
// text, configuration code and block, and its place in the tree.
class TVehicleIndex {
public:
    struct TNode {
        std::string Text;  // the name, or the whole line of a folder
        std::string Code;  // empty for a folder
        int Block = 0;     // 0: no configuration
        int Depth = 0;
        int Parent = -1;
    };

    // Parses and indexes `text` (UTF-8). False on a level jump (`errorLine`
    // set); the index is then empty.
    bool Load(std::string_view text, int& errorLine);
    void Clear();

    size_t Count() const { return nodes_.size(); }
    const TNode& Node(size_t index) const { return nodes_[index]; }
    // The first node, in index order, whose code is `code` without regard to
    // letter case; -1 when there is none (an empty code matches nothing).
    int Find(std::string_view code) const;
    // The texts of the node's ancestors, from the root down, and of the node
    // itself, joined by "\".
    std::string Path(size_t index) const;
    // The first node whose path is `path` without regard to letter case; -1
    // when there is none.
    int FindPath(std::string_view path) const;

private:
    std::vector<TNode> nodes_;
    std::unordered_map<std::string, int> firstByCode_;  // upper-case code -> first node
};

}  // namespace kuv
