#pragma once
// The compiled-in front-end files: brotli-compressed bytes under keys with a
// root slash ("/index.html"), and the precomputed CSP hashes of their inline
// scripts and styles. Generated at build time; constant for the process.

#include <cstdint>
#include <span>
#include <string_view>

namespace talmo {

struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view source;  // "'sha256-<base64>'"
};

struct Asset {
  std::string_view key;
  std::span<const uint8_t> compressed;
  std::span<const CspHash> hashes;
};

struct AssetTable {
  std::span<const Asset> assets;
  // Hashes that apply to every HTML asset, before the asset's own.
  std::span<const CspHash> html_hashes;

  const Asset* find(std::string_view key) const {
    for (const Asset& asset : assets)
      if (asset.key == key) return &asset;
    return nullptr;
  }
};

// The table built from the front-end directory for this build's service origin.
const AssetTable& compiled_assets();

}  // namespace talmo
