// Facts of the PE/COFF format that pebits looks for. No logic here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pebits::pe {

// "PE\0\0", the signature in front of every image's COFF file header.
inline constexpr std::array<std::uint8_t, 4> kSignature = {0x50, 0x45, 0x00, 0x00};

inline constexpr std::uint16_t kMachineI386 = 0x014C;   // IMAGE_FILE_MACHINE_I386
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;  // IMAGE_FILE_MACHINE_AMD64

// The signature followed by the machine field, little-endian, as it stands in a file.
inline constexpr std::array<std::uint8_t, 6> kSignature32 = {0x50, 0x45, 0x00, 0x00, 0x4C, 0x01};
inline constexpr std::array<std::uint8_t, 6> kSignature64 = {0x50, 0x45, 0x00, 0x00, 0x64, 0x86};

inline constexpr std::size_t kSignatureSize = kSignature32.size();

static_assert(kSignature32[4] == (kMachineI386 & 0xFF) && kSignature32[5] == (kMachineI386 >> 8));
static_assert(kSignature64[4] == (kMachineAmd64 & 0xFF) && kSignature64[5] == (kMachineAmd64 >> 8));

}  // namespace pebits::pe
