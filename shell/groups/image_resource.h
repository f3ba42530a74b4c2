#pragma once
// An image that a page holds by resource id: 8-bit RGBA pixels, rows from the top.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "shell/app/command_args.h"
#include "shell/app/resource_table.h"

namespace shell::groups {

class ImageResource : public Resource {
 public:
  ImageResource(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_, height_;
};

// The resource id under `key`, or the rejection text.
std::expected<ResourceTable::Id, std::string> resource_id(const CommandArgs& args, std::string_view key);

// The rejection text for an id that names nothing this page holds (never made, freed,
// of another page, or of another kind).
std::string no_resource_text(std::uint64_t id);

}  // namespace shell::groups
