#include "ItemNameReader.h"

#include "naming/ImageName.h"

const char* const TEXT_TOO_LARGE_TO_LIST = "Unknown: too large to be a preset, IR or bank";

namespace {

// What is read of every item first: a whole preset (16 KB at most), and an IR's name, which
// stands in its first data message.
constexpr size_t kStart = 64 * 1024;

}  // namespace

t_itemname CItemNameReader::Read(size_t position) {
    if (position >= m_order.size() || !m_listing)
        return {};
    const size_t item = m_order[position];
    uint64_t size = 0;
    bool read = m_listing->ReadForListing(item, kStart, m_bytes, size);
    bool tooLarge = false;
    if (read && size > m_bytes.size()) {
        // Only its start was read: enough for anything but a bank's count of presets.
        tooLarge = size > LISTED_IMAGE_LIMIT;
        // The kind is told by the first message and the size of the whole.
        if (!tooLarge && m_bytes.size() >= MIN_HEADER_SIZE &&
            ClassifySyxImage(m_bytes.data(), static_cast<size_t>(size)).kind == SYX_BANK)
            read = m_listing->ReadForListing(item, LISTED_IMAGE_LIMIT, m_bytes, size);
    }
    t_itemname result;
    if (!read) {
        result = {m_listing->ListedName(item), {}};
    } else if (tooLarge) {
        result = {{}, TEXT_TOO_LARGE_TO_LIST};
    } else {
        const t_imagename image = ReadImageName(m_bytes);
        result = {image.name, ImageKindText(image, m_deviceModel)};
    }
    // A bank's bytes are not kept until the next bank comes along.
    if (m_bytes.capacity() > kStart)
        std::vector<uint8_t>().swap(m_bytes);
    m_bytes.clear();
    return result;
}
