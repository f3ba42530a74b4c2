// icon-rgba: decodes a PNG file into raw RGBA pixels and writes them out as a
// C++ source file of constant data with a function that returns them.
//
//   icon-rgba --png FILE --function [NS::]NAME --source OUT.cpp --header OUT.h
//             [--size WIDTHxHEIGHT]
//
// The header declares `shell::IconImage NAME();` in namespace NS; the
// source defines it. With --size the image must have exactly that size.
// Any failure prints one line naming the file and the cause, and exits with 1.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <cctype>
#include <optional>
#include <string_view>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  std::string png_path;
  std::string function;  // possibly qualified: a::b::name
  std::string source_path;
  std::string header_path;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> expected_size;
};

struct Pixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

constexpr std::uint32_t max_side = 4096;

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// " 0x2a," for 42.
std::string hex_byte(std::uint8_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  return {' ', '0', 'x', digits[value >> 4], digits[value & 0xf], ','};
}

// A dimension: 1 to 5 decimal digits without a leading zero.
std::optional<std::uint32_t> parse_dimension(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> parse_size(const std::string& text) {
  const auto x = text.find('x');
  const auto width = x == std::string::npos ? std::nullopt : parse_dimension(std::string_view(text).substr(0, x));
  const auto height = x == std::string::npos ? std::nullopt : parse_dimension(std::string_view(text).substr(x + 1));
  if (!width || !height) return std::unexpected("--size wants WIDTHxHEIGHT, got \"" + text + "\"");
  return std::pair{*width, *height};
}

// A C++ name such as ns::name: identifiers joined by "::".
bool is_qualified_name(std::string_view text) {
  auto is_identifier = [](std::string_view part) {
    if (part.empty() || std::isdigit(static_cast<unsigned char>(part[0]))) return false;
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
  };
  for (std::size_t start = 0;;) {
    const auto sep = text.find("::", start);
    if (!is_identifier(text.substr(start, sep - start))) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  std::map<std::string, std::string> values;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag != "--png" && flag != "--function" && flag != "--source" && flag != "--header" &&
        flag != "--size") {
      return std::unexpected("unknown option \"" + flag + "\"");
    }
    if (i + 1 >= argc) return std::unexpected(flag + " needs a value");
    values[flag] = argv[i + 1];
  }
  for (const char* required : {"--png", "--function", "--source", "--header"}) {
    if (!values.contains(required)) return std::unexpected(std::string(required) + " is required");
  }
  Options options{values["--png"], values["--function"], values["--source"], values["--header"], {}};
  if (!is_qualified_name(options.function)) {
    return std::unexpected("--function wants a C++ name like ns::name, got \"" + options.function + "\"");
  }
  if (values.contains("--size")) {
    auto size = parse_size(values["--size"]);
    if (!size) return std::unexpected(size.error());
    options.expected_size = *size;
  }
  return options;
}

std::expected<Pixels, std::string> decode_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const auto fail = [&](std::string_view why) {
    std::string message = "cannot decode " + path + " as a PNG image: " + std::string(why);
    png_image_free(&image);
    return std::unexpected(std::move(message));
  };
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return fail(image.message);
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
    return fail(size_text(image.width, image.height) + " pixels is not an icon size (1 to " +
                std::to_string(max_side) + " a side)");
  }
  image.format = PNG_FORMAT_RGBA;  // 8 bits a channel, straight (not premultiplied) alpha
  Pixels pixels{std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)), image.width, image.height};
  // A row stride of 0 means tightly packed rows, the first row at the top.
  if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) return fail(image.message);
  png_image_free(&image);
  return pixels;
}

std::pair<std::string, std::string> split_qualified(const std::string& qualified) {
  const auto last = qualified.rfind("::");
  if (last == std::string::npos) return {"", qualified};
  return {qualified.substr(0, last), qualified.substr(last + 2)};
}

std::string header_text(const Options& options) {
  const auto [space, name] = split_qualified(options.function);
  std::ostringstream out;
  out << "#pragma once\n"
      << "// Generated by icon-rgba from " << options.png_path << ": do not edit.\n\n"
      << "#include \"shell/app/icon_image.h\"\n\n";
  if (space.empty()) {
    out << "shell::IconImage " << name << "();\n";
  } else {
    out << "namespace " << space << " {\n\n"
        << "shell::IconImage " << name << "();\n\n"
        << "}  // namespace " << space << "\n";
  }
  return out.str();
}

std::string source_text(const Options& options, const Pixels& pixels) {
  std::ostringstream out;
  out << "// Generated by icon-rgba from " << options.png_path << ": do not edit.\n"
      << "// " << pixels.width << " x " << pixels.height << " pixels, RGBA, rows from the top.\n\n"
      << "#include \"" << std::filesystem::path(options.header_path).filename().string() << "\"\n\n"
      << "#include <cstdint>\n\n"
      << "namespace {\n\n"
      << "constexpr std::uint8_t pixels[" << pixels.rgba.size() << "] = {\n";
  const std::size_t row_bytes = std::size_t{pixels.width} * 4;
  for (std::size_t row = 0; row < pixels.height; ++row) {
    out << "    // row " << row << "\n";
    for (std::size_t offset = 0; offset < row_bytes; offset += 16) {
      out << "   ";
      for (std::size_t i = offset; i < std::min(offset + 16, row_bytes); ++i) {
        out << hex_byte(pixels.rgba[row * row_bytes + i]);
      }
      out << "\n";
    }
  }
  out << "};\n\n"
      << "}  // namespace\n\n"
      << "shell::IconImage " << options.function << "() {\n"
      << "  return {pixels, " << pixels.width << ", " << pixels.height << "};\n"
      << "}\n";
  return out.str();
}

// Writes beside the target and renames, so a failed run never leaves half a file.
std::expected<void, std::string> write_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return std::unexpected("cannot write " + temporary);
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) return std::unexpected("cannot write " + path + ": " + error.message());
  return {};
}

std::expected<void, std::string> run(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) return std::unexpected(options.error());
  const auto pixels = decode_png(options->png_path);
  if (!pixels) return std::unexpected(pixels.error());
  if (options->expected_size) {
    const auto [width, height] = *options->expected_size;
    if (pixels->width != width || pixels->height != height) {
      return std::unexpected(options->png_path + " is " + size_text(pixels->width, pixels->height) +
                             " pixels, expected " + size_text(width, height));
    }
  }
  if (auto written = write_file(options->header_path, header_text(*options)); !written) return written;
  return write_file(options->source_path, source_text(*options, *pixels));
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto result = run(argc, argv); !result) {
    std::fprintf(stderr, "icon-rgba: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
