/*
 * Copies the caller's length-and-pointer views into owned strings, byte vectors or secret buffers,
 * and finds the facade behind a handle. The copy functions share one template that empties the
 * output before it checks anything, so a refused view leaves an empty value and not the previous
 * one.
 */
#include "handle/account_entry_frame.h"

#include <utility>

namespace vesk::runtime {
namespace {

template <typename View, typename Out>
bool copyView(const View& view, std::uint64_t bound, Out& out) {
    out.clear();
    if (view.length == 0) return true;
    if (view.data == nullptr || view.length > bound) return false;
    const auto* bytes = reinterpret_cast<const typename Out::value_type*>(view.data);
    out.assign(bytes, bytes + view.length);
    return true;
}

}  // namespace

bool copyBoundedView(const VeskRuntimeText& view, std::uint64_t bound, std::string& out) {
    return copyView(view, bound, out);
}

bool copyBoundedView(const VeskRuntimeBytes& view, std::uint64_t bound, std::vector<std::uint8_t>& out) {
    return copyView(view, bound, out);
}

bool copyBoundedView(const VeskRuntimeBytes& view, std::uint64_t bound, SensitiveBytes& out) {
    out = SensitiveBytes{};
    std::vector<std::uint8_t> bytes;
    // The reserve repeats copyView's own conditions, so a length over the bound is refused before
    // it can size an allocation. The filled vector is then moved, not copied, into out.
    if (view.length != 0 && view.data != nullptr && view.length <= bound) bytes.reserve(view.length);
    const bool copied = copyView(view, bound, bytes);
    out.replace(std::move(bytes));
    return copied;
}

bool copyBoundedText(const VeskRuntimeText& view, std::uint64_t bound, std::string& out) {
    if (!copyView(view, bound, out)) return false;
    if (out.find('\0') == std::string::npos) return true;
    out.clear();
    return false;
}

MobileAccountRuntimeFacade* accountFacadeOf(VeskRuntimeHandle& handle) noexcept {
    return handle.composition ? &handle.composition->accountFacade() : nullptr;
}

}  // namespace vesk::runtime
