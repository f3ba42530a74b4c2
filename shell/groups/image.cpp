// The image command group: images made from RGBA pixels, from encoded bytes or from an
// image file, held in the page's resource table; their pixels and size read back. Byte
// strings travel as standard Base64 text.

#include <limits>

#include "shell/app/app.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/image_resource.h"
#include "shell/platform/image_decode.h"
#include "shell/util/base64.h"

namespace shell::groups {
namespace {

std::expected<std::vector<std::uint8_t>, std::string> base64_argument(const CommandArgs& args, std::string_view key) {
  auto text = args.string(key);
  if (!text) return std::unexpected(text.error());
  auto bytes = base64_decode(*text);
  if (!bytes) return std::unexpected(args.invalid(key, "invalid Base64: " + bytes.error()));
  return bytes;
}

std::expected<std::uint32_t, std::string> dimension(const CommandArgs& args, std::string_view key) {
  auto value = args.u64(key);
  if (!value) return std::unexpected(value.error());
  if (*value == 0 || *value > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(args.invalid(key, "invalid value: integer `" + std::to_string(*value) + "`, expected a size from 1 to 4294967295"));
  return static_cast<std::uint32_t>(*value);
}

class ImageGroup : public Plugin {
 public:
  explicit ImageGroup(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "image"; }
  bool handles(std::string_view command) const override {
    return command == "new" || command == "from_bytes" || command == "from_path" || command == "rgba" || command == "size";
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle&) override {
    call.reply.settle(answer_for(command, call));
  }

 private:
  std::expected<Json, std::string> answer_for(std::string_view command, CommandCall& call) {
    CommandArgs args(command, call.payload);
    if (command == "rgba" || command == "size") {
      auto rid = resource_id(args, "rid");
      if (!rid) return std::unexpected(rid.error());
      auto image = table_->get<ImageResource>(call.page, *rid);
      if (!image) return std::unexpected(no_resource_text(*rid));
      if (command == "rgba") return base64_encode(image->rgba());
      return Json{{"width", image->width()}, {"height", image->height()}};
    }
    auto made = make(command, args);
    if (!made) return std::unexpected(made.error());
    return table_->add(call.page, std::make_shared<ImageResource>(std::move(made->rgba), made->width, made->height));
  }

  static std::expected<platform::RgbaImage, std::string> make(std::string_view command, const CommandArgs& args) {
    if (command == "from_path") {
      auto path = args.string("path");
      if (!path) return std::unexpected(path.error());
      return platform::decode_image_file(*path);
    }
    if (command == "from_bytes") {
      auto bytes = base64_argument(args, "bytes");
      if (!bytes) return std::unexpected(bytes.error());
      return platform::decode_image(*bytes);
    }
    auto rgba = base64_argument(args, "rgba");
    if (!rgba) return std::unexpected(rgba.error());
    auto width = dimension(args, "width");
    if (!width) return std::unexpected(width.error());
    auto height = dimension(args, "height");
    if (!height) return std::unexpected(height.error());
    const std::uint64_t expected = std::uint64_t{*width} * *height * 4;
    if (rgba->size() != expected)
      return std::unexpected(args.invalid("rgba", "expected " + std::to_string(expected) + " bytes for " +
                                                      std::to_string(*width) + " x " + std::to_string(*height) +
                                                      " pixels, got " + std::to_string(rgba->size())));
    return platform::RgbaImage{std::move(*rgba), *width, *height};
  }

  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<Plugin> image_group(ManagedState& state) { return std::make_unique<ImageGroup>(state.get<ResourceTable>()); }

}  // namespace shell::groups
