// The page's files, built into the program (page_assets.cpp is generated
// from the folder page/ at build time), so that the monitor needs nothing
// beside the executable.
#pragma once

#include <cstddef>
#include <string_view>

namespace taverlin::server::monitor {

struct PageAsset {
    std::string_view path;  // "/index.html", "/vendor/uPlot.esm.js"
    std::string_view type;  // the Content-Type
    const unsigned char* data;
    size_t size;
};

// The asset for a request path, "/" standing for "/index.html"; null when
// there is none.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace taverlin::server::monitor
