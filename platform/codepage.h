// The system's single-byte code page, Windows-1252: conversion between byte strings and
// UTF-8 texts, one byte per character. The five bytes that Windows-1252 leaves undefined
// (81, 8D, 8F, 90, 9D) map to the C1 control characters of the same value, so every one of
// the 256 bytes round-trips.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Each byte becomes one character; the result is UTF-8.
std::string bytes_to_text(std::string_view bytes);

// Each character becomes one byte; a character outside the page becomes '?', and each byte of
// malformed UTF-8 becomes one '?'.
std::string text_to_bytes(std::string_view utf8);

}  // namespace plat
