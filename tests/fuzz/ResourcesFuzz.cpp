// libFuzzer target for the vehicle library: the input is a "Resources.dll"
// as the reader sees it, its first byte also picking a block. The outline
// read is parsed and indexed as the editor's tree does. Beyond not crashing:
// no block comes back longer than the file, a block lies inside the file,
// and the parser never makes more nodes than the outline has lines.
#include "FuzzTarget.h"
#include "KuvPlus/files/ResourcesFile.h"
#include "KuvPlus/files/ResourcesOutline.h"
#include "common/CodePage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    kuv::TMemoryResourceSource source(file);

    const std::string outline = kuv::ResourceOutlineBytes(source);
    // Block 0 starts at O[0] >= 4.
    if (!outline.empty() && (outline.size() + 4 > file.size() || file.find(outline) == std::string_view::npos))
        __builtin_trap();

    const int64_t block = size == 0 ? 1 : int64_t(data[0] % 8) - 1;  // -1 .. 6
    const std::string bytes = kuv::ResourceBlockBytes(source, block);
    if (!bytes.empty() && (block < 1 || bytes.size() > file.size() || file.find(bytes) == std::string_view::npos))
        __builtin_trap();
    (void)kuv::ResourceText(source, block);

    // The outline parser and index on the outline, and on the whole input.
    for (const std::string_view text : {std::string_view(outline), file}) {
        const std::string utf8 = kuv::Cp1252ToUtf8(text);
        const size_t lines =
            size_t(std::count(utf8.begin(), utf8.end(), '\n') + std::count(utf8.begin(), utf8.end(), '\r')) + 1;
        kuv::TVehicleIndex index;
        int errorLine = 0;
        if (index.Load(utf8, errorLine)) {
            if (index.Count() > lines) __builtin_trap();
            for (size_t i = 0; i < index.Count(); ++i) {
                const kuv::TVehicleIndex::TNode& node = index.Node(i);
                if (node.Parent >= int(i) || (node.Parent < 0) != (node.Depth == 0)) __builtin_trap();
                if (index.Find(node.Code) > int(i)) __builtin_trap();
            }
            if (index.Count() > 0) (void)index.FindPath(index.Path(index.Count() - 1));
        } else if (errorLine < 2 || size_t(errorLine) > lines || index.Count() != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
