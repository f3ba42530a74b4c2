// The image command group: images made from RGBA pixels, from encoded bytes or from an
// image file, held in the page's resource table; their pixels and size read back. Byte
// strings travel as standard Base64 text. Encoded images are decoded on the group's own
// worker thread, one at a time, and answered later from the main thread, so that a large
// image never stalls the window.

#include <limits>

#include "shell/app/app.h"
#include "shell/app/app_core.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/image_resource.h"
#include "shell/platform/image_decode.h"
#include "shell/plugins/updater/serial_worker.h"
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

// An image from RGBA pixels: the dimensions within the limits (so that width x height x 4
// cannot overflow) and the pixels exactly that many bytes.
std::expected<platform::RgbaImage, std::string> from_rgba(const CommandArgs& args) {
  auto rgba = base64_argument(args, "rgba");
  if (!rgba) return std::unexpected(rgba.error());
  auto width = dimension(args, "width");
  if (!width) return std::unexpected(width.error());
  auto height = dimension(args, "height");
  if (!height) return std::unexpected(height.error());
  if (auto within = platform::check_image_size(*width, *height); !within) return std::unexpected(within.error());
  const std::uint64_t expected = std::uint64_t{*width} * *height * 4;
  if (rgba->size() != expected)
    return std::unexpected(args.invalid("rgba", "expected " + std::to_string(expected) + " bytes for " +
                                                    std::to_string(*width) + " x " + std::to_string(*height) +
                                                    " pixels, got " + std::to_string(rgba->size())));
  return platform::RgbaImage{std::move(*rgba), *width, *height};
}

class ImageGroup : public Plugin {
 public:
  explicit ImageGroup(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "image"; }
  bool handles(std::string_view command) const override {
    return command == "new" || command == "from_bytes" || command == "from_path" || command == "rgba" || command == "size";
  }
  void invoke(std::string_view command, CommandCall& call, const AppHandle& app) override {
    CommandArgs args(command, call.payload);
    if (command == "from_bytes" || command == "from_path") return decode_later(command, args, call, app);
    call.reply.settle(answer_now(command, args, call));
  }

 private:
  std::expected<Json, std::string> answer_now(std::string_view command, const CommandArgs& args, CommandCall& call) {
    if (command == "new") {
      auto made = from_rgba(args);
      if (!made) return std::unexpected(made.error());
      return add(call.page, std::move(*made));
    }
    auto rid = resource_id(args, "rid");
    if (!rid) return std::unexpected(rid.error());
    auto image = table_->get<ImageResource>(call.page, *rid);
    if (!image) return std::unexpected(no_resource_text(*rid));
    if (command == "rgba") return base64_encode(image->rgba());
    return Json{{"width", image->width()}, {"height", image->height()}};
  }

  Json add(const PageRef& page, platform::RgbaImage image) {
    return table_->add(page, std::make_shared<ImageResource>(std::move(image.rgba), image.width, image.height));
  }

  // Reads the arguments now, decodes on the worker, and answers on the main thread, where
  // page loads end: an image whose page has gone meanwhile is dropped, never held.
  void decode_later(std::string_view command, const CommandArgs& args, CommandCall& call, const AppHandle& app) {
    std::move_only_function<std::expected<platform::RgbaImage, std::string>()> decode;
    if (command == "from_path") {
      auto path = args.string("path");
      if (!path) return call.reply.reject(path.error());
      decode = [path = std::move(*path)] { return platform::decode_image_file(path); };
    } else {
      auto bytes = base64_argument(args, "bytes");
      if (!bytes) return call.reply.reject(bytes.error());
      decode = [bytes = std::move(*bytes)] { return platform::decode_image(bytes); };
    }
    // The job holds the application weakly: the application owns this group and its worker.
    std::weak_ptr<AppCore> weak_app = app.core().self;
    worker_.post([this, weak_app, decode = std::move(decode), page = call.page, reply = std::move(call.reply)]() mutable {
      auto image = decode();
      std::shared_ptr<AppCore> core = weak_app.lock();
      if (!core) return;
      // Shared, because posted work is copyable; only the main thread touches them. The
      // posted work holds the last reference this thread had, so the application never
      // ends on this thread (its end joins this thread).
      auto result = std::make_shared<decltype(image)>(std::move(image));
      auto answer = std::make_shared<Reply>(std::move(reply));
      platform::EventLoop& loop = *core->loop;
      loop.post([this, core = std::move(core), result, answer, page = std::move(page)] {
        if (!*result) return answer->reject(result->error());
        if (!core->pages.live(page)) return answer->reject(std::string("the page that asked for the image has gone"));
        answer->resolve(add(page, std::move(**result)));
      });
    });
  }

  std::shared_ptr<ResourceTable> table_;
  updater::SerialWorker worker_{"image-decode"};  // last: its jobs use the members above
};

}  // namespace

std::unique_ptr<Plugin> image_group(ManagedState& state) { return std::make_unique<ImageGroup>(state.get<ResourceTable>()); }

}  // namespace shell::groups
