// The stream handle's reference count.
#include "platform/vfw/AviStream.h"

ULONG IAVIStream::Release() {
    const ULONG left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}
