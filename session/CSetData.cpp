#include "CSetData.h"

namespace kestrel {

CSetData* g_pSetData = nullptr;

CSetData::CSetData() = default;

CSetData::~CSetData() = default;

void CSetData::StoreParams(const ConnectionParams& params) {
    m_params = params;
}

void CSetData::LoadParams(ConnectionParams& params) const {
    params = m_params;
}

void CSetData::WipePasswords() {
    m_params.WipePasswords();
}

}  // namespace kestrel
