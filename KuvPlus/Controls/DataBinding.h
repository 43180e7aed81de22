// The data element a window binds an edit control to: the item's data code
// and the element index, stored with the window definition. The control
// itself does nothing with them; -1 means not bound.
#pragma once

namespace kuv {

class TDataBinding {
public:
    int DataCode() const { return dataCode_; }
    void SetDataCode(int code) { dataCode_ = code; }
    int DataIndex() const { return dataIndex_; }
    void SetDataIndex(int index) { dataIndex_ = index; }

private:
    int dataCode_ = -1;
    int dataIndex_ = -1;
};

}  // namespace kuv
