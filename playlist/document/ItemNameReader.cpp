#include "ItemNameReader.h"

#include "naming/ImageName.h"

t_itemname CItemNameReader::Read(size_t position) {
    if (position >= m_order.size() || !m_listing)
        return {};
    const size_t item = m_order[position];
    m_bytes.clear();
    if (!m_listing->ReadForListing(item, m_bytes))
        return {m_listing->ListedName(item), {}};
    const t_imagename image = ReadImageName(m_bytes);
    return {image.name, ImageKindText(image, m_deviceModel)};
}
