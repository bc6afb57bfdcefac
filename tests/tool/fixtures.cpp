/*
 * Builds key records of fixed layout and puts them as files into a unique directory that lives as
 * long as its object.
 */
#include "fixtures.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace drelode_test {

std::string KeyRecord::bytes() const {
    std::string r;
    r += magic.substr(0, 4);
    // Short text is NUL-padded and long text cut, so later fields keep their offsets: market at 6,
    // time at 10, key material at 14.
    r.resize(4, '\0');
    r += static_cast<char>(version >> 8);
    r += static_cast<char>(version & 0xFF);
    std::string market = marketId.substr(0, 4);
    market.resize(4, '\0');
    r += market;
    const auto t = static_cast<std::uint32_t>(creationTime);
    // High byte first: the default 946684800 (0x386D4380) gives 38 6D 43 80.
    for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>((t >> shift) & 0xFF);
    std::string material = keyMaterial.substr(0, 24);
    material.resize(24, '\0');
    r += material;
    return r;
}

TempKeyDir::TempKeyDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "drelode-keys-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp replaces the X's in place, so the name is final only now.
    path_ = pattern;
}

TempKeyDir::~TempKeyDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void TempKeyDir::writeKey(const std::string &keyId, const std::string &bytes) const {
    std::ofstream file(path_ + "/" + keyId + ".des", std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, since the stream stays failed through the write.
    if (!file) throw std::runtime_error("cannot write key file");
}

}  // namespace drelode_test
