#pragma once

#include "ConnectionParams.h"

namespace kestrel {

// Carries one execution's input from the main dialog to the session. It
// lives in memory only; nothing stores it or fills it from an earlier run.
class CSetData {
public:
    CSetData();
    virtual ~CSetData();
    CSetData(const CSetData&) = delete;
    CSetData& operator=(const CSetData&) = delete;

    void StoreParams(const ConnectionParams& params);
    void LoadParams(ConnectionParams& params) const;
    // Wipes the stored passwords once an execution has ended; nothing reads
    // them afterwards, since every execution stores before it loads.
    void WipePasswords();

private:
    ConnectionParams m_params;
};

// The program's one record, owned by the main dialog.
extern CSetData* g_pSetData;

}  // namespace kestrel
