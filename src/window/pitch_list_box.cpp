#include "window/pitch_list_box.h"

#include <QStyledItemDelegate>

namespace varnolet {

namespace {

// Rows of the drop-down with the room above and below the name that a native list
// gives, rather than the font's bare height.
class RoomyRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int Padding = 3;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize bare = QStyledItemDelegate::sizeHint(option, index);
        return {bare.width(), qMax(bare.height(), option.fontMetrics.height() + 2 * Padding)};
    }
};

}  // namespace

PitchListBox::PitchListBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Enter in the edit field must never grow the list, and a typed text is taken
    // as typed, not completed into an entry's name.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setItemDelegate(new RoomyRowDelegate(this));
    connect(this, &QComboBox::currentIndexChanged, this, &PitchListBox::Selected);
}

void PitchListBox::Selected(int index) {
    if (!refilling_ && index >= 0) lastSelected_ = index;
}

void PitchListBox::FillInitial() {
    Refill(PitchNaming::English);
    setCurrentIndex(0);
}

void PitchListBox::ShowNaming(PitchNaming naming) {
    Refill(naming);
    // Adding to an empty list selects its first entry; a new naming selects nothing.
    setCurrentIndex(-1);
}

void PitchListBox::Refill(PitchNaming naming) {
    refilling_ = true;
    clear();
    for (std::string_view name : NamesOf(naming)) {
        addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    refilling_ = false;
}

std::optional<int> PitchListBox::SelectedPosition() const {
    const int index = currentIndex();
    if (index < 0 || currentText() != itemText(index)) return std::nullopt;
    return index;
}

}  // namespace varnolet
