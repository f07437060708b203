// A cue sheet's text.
#include <string_view>

#include "cue_sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const simmforge::cue_sheet sheet =
        simmforge::parse_cue_sheet(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)sheet;
    return 0;
}
