// The history view of the connected unit: its snapshots, newest first; for
// the selected one, what differs from the unit as it is now; and "restore",
// which writes the snapshot to the unit once the user has confirmed how many
// values change. Texts come from the language table section
// "HistoryStrings".
#pragma once

#include "KuvPlus/IoData/UnitHistory.h"

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace kuv {

class TStreamDati;
class TQtProgressBar;

class TFormHistory : public QDialog {
    Q_OBJECT
public:
    TFormHistory(TStreamDati& dataModule, QWidget* parent = nullptr);
    ~TFormHistory() override;

    // Selects the snapshot shown in row `row` of the list (0: the newest).
    void SelectSnapshot(int row);
    // Asks, then writes the selected snapshot to the unit; true when the
    // unit now holds it.
    bool ButtonRestoreClick();

private:
    void LoadSnapshots();
    void ShowDifferences();
    const TSnapshotInfo* Selected() const;
    std::string Lang(const char* key, const char* builtIn) const;

    TStreamDati& data_;
    TUnitHistory history_;
    std::string unit_;                     // the unit's folder name
    std::vector<TSnapshotInfo> snapshots_;  // newest first, as listed
    int changes_ = 0;                      // values a restore of the selection changes
    std::unique_ptr<TQtProgressBar> bar_;

    QLabel* LabelUnit = nullptr;
    QTreeWidget* ListSnapshots = nullptr;
    QLabel* LabelDifferences = nullptr;
    QTreeWidget* ListDifferences = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* ButtonRestore = nullptr;
    QPushButton* ButtonClose = nullptr;
};

}  // namespace kuv
