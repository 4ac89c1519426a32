/*
 * Checks the choice of a content type in two layers: from the leading bytes alone, then from those
 * bytes together with the asset's path. Both tests wrap string literals in byte spans and walk a
 * table under a scoped trace, so a failing row names itself. When no signature matches, the
 * sniffer gives nullopt; the asset function then goes by the extension and, failing that, answers
 * text/html.
 */
#include "base/sniff.h"

#include <gtest/gtest.h>

#include "host/content_type.h"

namespace talmo {
namespace {

using namespace std::string_view_literals;

// The span borrows the characters, so the string behind the view must stay alive while the span is
// read.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Sniff, SignaturesAndTheHtmlRule) {
  // The tar signature sits 257 bytes in, so zeros pad the front. The string is a named local
  // because the table keeps only a view of it.
  const std::string tar = std::string(257, '\0') + "ustar";
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> type;
  };
  // The sv suffix keeps the bytes after an embedded zero; without it "\0asm" would have length 0.
  // Some literals are split because a hex escape swallows every hex digit after it: "\x20f" would
  // be one escape, not a space and an f.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0"sv, "image/png"},
      {"\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"GIF89a"sv, "image/gif"},
      {"RIFF\0\0\0\0WEBPVP8 "sv, "image/webp"},
      {"RIFF\0\0\0\0WAVEfmt "sv, "audio/wav"},
      {"\0\0\0\x20"
       "ftypisom"sv,
       "video/mp4"},
      {"\0\0\0\x1c"
       "ftypavif"sv,
       "image/avif"},
      {"wOF2"sv, "font/woff2"},
      {"PK\x03\x04"sv, "application/zip"},
      {tar, "application/x-tar"},
      {"%PDF-1.7"sv, "application/pdf"},
      {"\x7F"
       "ELF\2"sv,
       "application/x-executable"},
      {"\0asm\1\0\0\0"sv, "application/wasm"},
      {"<?xml version=\"1.0\"?>"sv, "text/xml"},
      {"#!/bin/sh\n"sv, "text/x-shellscript"},
      {"#!AMR\n"sv, "audio/amr"},
      {"BMW is a car"sv, std::nullopt},  // "BM" alone is not a bitmap
      // HTML: known tag after white space, any case, then '>' or a space.
      {" \t\r\n\f<!doctype html>"sv, "text/html"},
      {"<!DOCTYPE HTML PUBLIC"sv, "text/html"},
      {"<html lang=en>"sv, "text/html"},
      {"<b>bold"sv, "text/html"},
      {"<BR>"sv, "text/html"},
      {"<p class=x>"sv, "text/html"},
      {"<h1>Hi"sv, "text/html"},
      {"<!-- note -->"sv, "text/html"},
      {"<h2>Hi"sv, std::nullopt},
      {"<pre>"sv, std::nullopt},
      {"<html\n"sv, std::nullopt},  // only '>' or a space may follow
      {"<a"sv, std::nullopt},       // nothing follows
      {"x<html>"sv, std::nullopt},
      {"\v<html>"sv, std::nullopt},
      {"plain text"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control bytes, so rows with binary input stay readable in a failure.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(sniff_content_type(bytes_of(c.bytes)), c.type);
  }
}

TEST(ContentType, SniffedTypeWinsExceptForSvgAndPlainText) {
  struct Case {
    std::string_view bytes, path, type;
  };
  // The extension is matched by case and runs from the last dot to the end of the path, so
  // v1.2/readme yields "2/readme", which is unknown.
  const Case cases[] = {
      {"<html>", "logo.svg", "image/svg+xml"},
      {"<html>", "app.js", "text/html"},
      {"\x89PNG\r\n\x1a\n", "notes.txt", "image/png"},
      {"body{}", "site.css", "text/css"},
      {"body{}", "site.styl", "text/css"},
      {"x", "app.mjs", "text/javascript"},
      {"x", "feed.jsonld", "application/ld+json"},
      {"x", "favicon.ico", "image/vnd.microsoft.icon"},
      {"x", "notes.txt", "text/plain"},
      {"x", "archive.tar.gz", "text/html"},  // unknown extension
      {"x", "v1.2/readme", "text/html"},     // text after the last '.'
      {"x", "json", "application/json"},     // no '.': the whole path
      {"x", "LOGO.SVG", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(asset_content_type(bytes_of(c.bytes), c.path), c.type);
  }
}

}  // namespace
}  // namespace talmo
