/*
 * Shows one unit's snapshot history newest first, compares the selected snapshot with the unit's
 * current configuration, and can write that snapshot back to the unit. The constructor builds the
 * widgets, ties selection changes to ShowDifferences, then calls LoadSnapshots. `snapshots_` stays
 * parallel to the list rows, so a list row indexes straight into it. ShowDifferences sets
 * `changes_`, and both the Restore button and ButtonRestoreClick are gated on it. A restore
 * snapshots the current state, loads the chosen text into the items, writes them to the unit, then
 * reloads the list.
 */
#include "KuvPlus/Main/FormHistory.h"
#include "common/qt/LineJob.h"

#include "KuvPlus/IoData/ConfigCheck.h"
#include "KuvPlus/IoData/ConfigDiff.h"
#include "KuvPlus/IoData/StreamDati.h"
#include "common/IniText.h"
#include "common/LocalTime.h"
#include "common/qt/QtUiServices.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kuv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Maps the event code stored in a snapshot to a language key and its built-in text; codes not
// listed here are shown raw.
struct TEventText {
    const char* event;
    const char* key;
    const char* text;
};
// How the list names each event. Every snapshot but those of a connection
// and a read is taken right before a bulk write, and says so.
constexpr TEventText kEventTexts[] = {
    {kEventConnect, "EventConnect", "Connessione"},
    {kEventRead, "EventRead", "Lettura"},
    {kEventLoad, "EventLoad", "Prima del caricamento di un file"},
    {kEventUnattended, "EventUnattended", "Prima del caricamento automatico"},
    {kEventWrite, "EventWrite", "Prima di una scrittura"},
    {kEventRestore, "EventRestore", "Prima di un ripristino"},
    {kEventVehicle, "EventVehicle", "Prima di una scelta vettura"},
    {kEventDefaults, "EventDefaults", "Prima del ripristino dei valori di default"},
    {kEventFirmware, "EventFirmware", "Prima della riprogrammazione"},
};

// Builds a flat list: no root decoration, and each column sized to its contents.
QTreeWidget* NewList(QWidget* parent, const char* name, const QStringList& headers) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setHeaderLabels(headers);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return list;
}

}  // namespace

TFormHistory::TFormHistory(TStreamDati& dataModule, QWidget* parent)
    : QDialog(parent),
      data_(dataModule),
      history_(dataModule.DataFolder),
      unit_(history_.UnitFolderNameOf(dataModule.GetEcuIdText())) {
    setObjectName("FormHistory");
    // The unit is named in the caption and above the list: the view shows
    // the history of this identifier only.
    setWindowTitle(Q(Lang("Caption", "Storico della centrale") + " - " + data_.GetEcuIdText()));
    setModal(true);
    resize(720, 560);

    LabelUnit = new QLabel(Q(Lang("LabelUnit", "Centrale") + ": " + data_.GetEcuIdText()), this);
    LabelUnit->setObjectName("LabelUnit");
    ListSnapshots = NewList(this, "ListSnapshots",
                            {Q(Lang("ColumnTime", "Data e ora")), Q(Lang("ColumnEvent", "Evento")),
                             Q(Lang("ColumnFirmware", "Firmware")), Q(Lang("ColumnName", "Configurazione"))});
    LabelDifferences = new QLabel(this);
    LabelDifferences->setObjectName("LabelDifferences");
    ListDifferences = NewList(this, "ListDifferences",
                              {Q(Lang("ColumnItem", "Parametro")), Q(Lang("ColumnElement", "Elemento")),
                               Q(Lang("ColumnUnit", "In centrale")), Q(Lang("ColumnSnapshot", "Nello storico"))});
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();
    // Wraps the bar so the transfer engine can report progress on it during a restore.
    bar_ = std::make_unique<TQtProgressBar>(ProgressBar);
    ButtonRestore = new QPushButton(Q(Lang("ButtonRestore", "Ripristina")), this);
    ButtonRestore->setObjectName("ButtonRestore");
    ButtonClose = new QPushButton(Q(Lang("ButtonClose", "Chiudi")), this);
    ButtonClose->setObjectName("ButtonClose");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ProgressBar, 1);
    buttons->addStretch();
    buttons->addWidget(ButtonRestore);
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelUnit);
    layout->addWidget(ListSnapshots, 1);
    layout->addWidget(LabelDifferences);
    layout->addWidget(ListDifferences, 2);
    layout->addLayout(buttons);

    // Every selection change recomputes the difference list and the restore gate.
    connect(ListSnapshots, &QTreeWidget::currentItemChanged, this, [this] { ShowDifferences(); });
    connect(ButtonRestore, &QPushButton::clicked, this, [this] { ButtonRestoreClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    LoadSnapshots();
}

TFormHistory::~TFormHistory() = default;

std::string TFormHistory::Lang(const char* key, const char* builtIn) const {
    return data_.LangText(kHistorySection, key, builtIn);
}

void TFormHistory::LoadSnapshots() {
    std::string warning;
    // A non-empty warning means the history was rebuilt; it is reported, but the snapshots it
    // returned are still listed.
    snapshots_ = history_.Snapshots(unit_, warning);
    if (!warning.empty())
        data_.Ui().MessageBox(TMsgKind::Warning, windowTitle().toStdString(),
                              Lang("MessHistoryRebuilt", "Lo storico della centrale è stato ricostruito dai suoi file.") +
                                  "\n" + warning);
    // Reversed so that row 0 is the newest, as SelectSnapshot's row numbers expect.
    std::reverse(snapshots_.begin(), snapshots_.end());
    ListSnapshots->clear();
    for (const TSnapshotInfo& s : snapshots_) {
        std::string event = s.Event;
        for (const TEventText& e : kEventTexts)
            if (s.Event == e.event) event = Lang(e.key, e.text);
        new QTreeWidgetItem(ListSnapshots, {Q(LocalTimeText(s.Time)), Q(event), Q(s.Firmware), Q(s.Name)});
    }
    // Selecting the first row fires currentItemChanged. The explicit call below covers the empty
    // list, where no signal fires and the "no snapshots" text must still appear.
    if (!snapshots_.empty()) ListSnapshots->setCurrentItem(ListSnapshots->topLevelItem(0));
    ShowDifferences();
}

const TSnapshotInfo* TFormHistory::Selected() const {
    // A null current item gives row -1, which falls outside the bounds check and yields null.
    const int row = ListSnapshots->indexOfTopLevelItem(ListSnapshots->currentItem());
    return row >= 0 && size_t(row) < snapshots_.size() ? &snapshots_[size_t(row)] : nullptr;
}

void TFormHistory::SelectSnapshot(int row) { ListSnapshots->setCurrentItem(ListSnapshots->topLevelItem(row)); }

void TFormHistory::ShowDifferences() {
    ListDifferences->clear();
    // `changes_` is reset first, so each early return leaves restore disabled and
    // ButtonRestoreClick refusing.
    changes_ = 0;
    const TSnapshotInfo* s = Selected();
    if (!s) {
        LabelDifferences->setText(Q(Lang("MessNoSnapshots", "Nessuna configurazione nello storico di questa centrale.")));
        ButtonRestore->setEnabled(false);
        return;
    }
    const std::string text = history_.Text(unit_, s->File);
    // A snapshot whose text is refused is not compared, and restoring it is blocked.
    if (!ConfigurationRefusal(text).empty()) {
        LabelDifferences->setText(Q(Lang("MessSnapshotUnreadable", "Impossibile leggere questa configurazione.")));
        ButtonRestore->setEnabled(false);
        return;
    }
    // The unit's current configuration comes first and the snapshot second, which gives Old the
    // "In centrale" column and New the "Nello storico" column.
    const auto differences = CompareConfigurations(TIniText(data_.ConfigurationText()), TIniText(text));
    for (const TConfigDifference& d : differences)
        new QTreeWidgetItem(ListDifferences, {d.Item->Name, Q(d.Element()), QString::number(d.Old), QString::number(d.New)});
    changes_ = int(differences.size());
    std::string label = Lang("MessNoDifferences", "Nessuna differenza dalla centrale.");
    if (changes_ > 0) {
        label = Lang("MessDifferences", "Valori diversi dalla centrale: %1");
        // Only the first "%1" is replaced: with 3 differences the label reads "Valori diversi
        // dalla centrale: 3". A translated text without "%1" is shown unchanged.
        if (const size_t at = label.find("%1"); at != std::string::npos) label.replace(at, 2, std::to_string(changes_));
    }
    LabelDifferences->setText(Q(label));
    ButtonRestore->setEnabled(changes_ > 0 && data_.Proto->IsConnected());
}

bool TFormHistory::ButtonRestoreClick() {
    const TSnapshotInfo* s = Selected();
    // The button's gate is checked again because this method is public and can be called without
    // the button.
    if (!s || changes_ == 0 || !data_.Proto->IsConnected()) return false;
    std::string question = Lang("MessRestore", "Scrivere in centrale questa configurazione?\n%1 valori cambieranno.");
    if (const size_t at = question.find("%1"); at != std::string::npos) question.replace(at, 2, std::to_string(changes_));
    const std::string caption = windowTitle().toStdString();
    if (data_.Ui().MessageBox(TMsgKind::Question, caption, question, TMsgButtons::YesNo, TMsgResult::No) !=
        TMsgResult::Yes)
        return false;

    // The snapshot's text is read before anything is written to the unit.
    TIniText text(history_.Text(unit_, s->File));
    setEnabled(false);
    ProgressBar->show();
    // The current state is stored as a restore-event snapshot before the items are overwritten, so
    // the state before the restore stays in the history.
    data_.TakeSnapshot(kEventRestore);
    // Loads the snapshot into the items in memory; only the next step sends them to the unit.
    data_.TransferItems(FromText, kGroupsAll, bar_.get(), &text);
    // Beside the window, which stays alive while the unit answers.
    bool written = false;
    // The write runs as a line job while the dialog stays disabled, and its result is captured by
    // reference.
    TLineJob::Run(data_.Ui(), [&] { written = data_.TransferItems(ToEcu, kGroupsAll, bar_.get(), nullptr); });
    ProgressBar->hide();
    setEnabled(true);
    if (!written)
        data_.Ui().MessageBox(TMsgKind::Error, caption,
                              Lang("MessErrorRestore", "Errore nella scrittura della configurazione in centrale. \nVerificare e riprovare"));
    // Reloads the list because the restore added a snapshot. The selection returns to the newest
    // row, and the differences are compared again against the configuration now held.
    LoadSnapshots();
    return written;
}

}  // namespace kuv
