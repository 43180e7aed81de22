// The vehicle library "Resources.dll" beside the program: a data file (not
// a library) holding the outline of the vehicle configuration tree and one
// configuration text per further block. Numbers are uint32 little endian,
// offsets from the start of the file:
//
//   offset  size         content
//   0       4 x (n + 1)  offset table O[0] .. O[n]; O[0] is also its size,
//                        so n = (O[0] - 4) / 4 blocks
//   O[0]    O[1] - O[0]  block 0: the outline, Windows-1252 text, not
//                        enciphered (line syntax: files/ResourcesOutline.h)
//   O[k]    O[k+1]-O[k]  block k, 1 <= k <= n - 1: a cipher container
//                        (files/CipherContainer.h) of one configuration text
//
// The file comes from outside and is not trusted. Offsets are compared in
// 64 bits, so no sum wraps; an O[0] below 4 gives no block at all; only
// ranges that lie inside the file are read, and only the block asked for.
// The outline is block 0 when the file holds its two offsets; a block whose
// end lies before its start counts as empty. Block k is accepted when
// 1 <= k <= n - 1 and the file holds O[k + 1]; it needs a positive length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kuv {

inline constexpr const char* kResourcesFileName = "Resources.dll";

// Where the reader takes its bytes from: a file or memory.
class TResourceSource {
public:
    virtual ~TResourceSource() = default;
    virtual uint64_t Size() const = 0;
    // Fills `bytes` with `length` bytes from `offset`; the caller has checked
    // that they lie inside the file. False when reading fails.
    virtual bool Read(uint64_t offset, uint64_t length, std::string& bytes) = 0;
};

// Bytes held in memory (tests, the fuzz target); not copied.
class TMemoryResourceSource final : public TResourceSource {
public:
    explicit TMemoryResourceSource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool Read(uint64_t offset, uint64_t length, std::string& bytes) override;

private:
    std::string_view bytes_;
};

// A file on disk, read range by range. Open() is false when the file cannot
// be opened.
class TFileResourceSource final : public TResourceSource {
public:
    explicit TFileResourceSource(const std::string& path);
    ~TFileResourceSource() override;
    bool Open() const;
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, uint64_t length, std::string& bytes) override;

private:
    struct TStream;
    std::unique_ptr<TStream> stream_;
    uint64_t size_ = 0;
};

// The bytes of block 0 (the outline, Windows-1252); empty when the file is
// shorter than 8 bytes, O[0] is below 4, or the block runs past the end.
std::string ResourceOutlineBytes(TResourceSource& source);
// The bytes of configuration block `block`; empty when it is not accepted
// (see above), is empty, or runs past the end of the file.
std::string ResourceBlockBytes(TResourceSource& source, int64_t block);
// The configuration text (UTF-8) of block `block`: the container deciphered,
// taken as is when in plain form, otherwise unpacked. Empty on any failure.
std::string ResourceText(TResourceSource& source, int64_t block);

// The same on a file: false when it cannot be opened (`cp1252Outline` then
// empty); an opened file with no outline gives true and an empty text.
bool ReadResourceOutline(const std::string& path, std::string& cp1252Outline);
std::string ReadResourceText(const std::string& path, int64_t block);

// The bytes of a library: the outline as block 0, then the containers as
// blocks 1, 2, ... Throws std::length_error when it would not fit 32-bit
// offsets.
std::string BuildResourcesFile(std::string_view cp1252Outline, const std::vector<std::string>& containers);

// The library built from its source: `source` is the outline in UTF-8 (tabs
// or blanks for the levels, one node a line, "Name" for a folder,
// "Name,unused,CODE,TEXT" for a configuration) whose fourth field names the
// configuration text file, relative to the outline's folder. Each distinct
// text becomes one block, numbered in order of first use; a node with an
// empty fourth field carries none. True with the library's bytes in
// `library`; false with the reason in `error`, naming the source line
// ("LIBRARY.txt:12: ...") where there is one.
bool BuildResourcesFromSource(const std::string& source, std::string& library, std::string& error);

}  // namespace kuv
