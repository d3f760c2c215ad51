// Points a dynamic library at other sonames for a test (one missing, as on a machine without it) and gives it its
// own back when the test ends, however it ends.
#pragma once

#include "rtl/DynamicLibrary.h"

#include <string>
#include <utility>
#include <vector>

namespace vx::test {

class TSonamesKept {
public:
    explicit TSonamesKept(TDynamicLibrary& library) : library_(library), sonames_(library.Sonames()) {}
    ~TSonamesKept() { library_.SetSonames(sonames_); }
    TSonamesKept(const TSonamesKept&) = delete;
    TSonamesKept& operator=(const TSonamesKept&) = delete;

    // The library's own sonames with the one at index replaced by a name no machine has.
    void Miss(size_t index = 0)
    {
        std::vector<std::string> missing = sonames_;
        missing.at(index) = "libvx-missing-" + std::to_string(index) + ".so.0";
        library_.SetSonames(std::move(missing));
    }
    void Restore() { library_.SetSonames(sonames_); }
    const std::vector<std::string>& Sonames() const { return sonames_; }

private:
    TDynamicLibrary& library_;
    std::vector<std::string> sonames_;
};

} // namespace vx::test
