// corvex-mkfields: writes a field-coded H.264 stream (PAFF) for trying
// players and converters by hand.
// Usage: corvex-mkfields OUTPUT [top|bottom|mixed] [FRAMES] [sei]
#include "tools/field_coded_stream.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvex-mkfields OUTPUT [top|bottom|mixed] [FRAMES] [sei]\n");
        return 2;
    }
    FieldCodedLayout layout;
    // Any word besides bottom and mixed, top included, leaves layout.codings at its default.
    const std::string strOrder = argc > 2 ? argv[2] : "top";
    if (strOrder == "bottom")
        layout.codings = {FrameCoding::kBottomFieldFirst};
    else if (strOrder == "mixed")
        layout.codings = {FrameCoding::kTopFieldFirst, FrameCoding::kFrame, FrameCoding::kBottomFieldFirst};
    if (argc > 3)
        layout.nFrames = std::strtoul(argv[3], nullptr, 10);
    // The word counts only as the fourth argument, so FRAMES must stand before it.
    layout.bDelimitersAndSei = argc > 4 && std::string(argv[4]) == "sei";
    const std::vector<std::uint8_t> stream = BuildFieldCodedH264(layout);
    std::FILE* pFile = std::fopen(argv[1], "wb");
    // The tests stop at the first failure, so a null handle is never written to. fclose is tested
    // too, because buffered bytes may fail to reach the disk only then.
    if (pFile == nullptr || std::fwrite(stream.data(), 1, stream.size(), pFile) != stream.size()
        || std::fclose(pFile) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
