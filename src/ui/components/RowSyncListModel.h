#pragma once

// A list model whose rows follow a list handed to it again and again (the filtered recordings,
// the visible Inbox items): rows that left go in contiguous runs, new ones come in runs, rows
// that kept their place are updated in place with one dataChanged each, and a row that moved
// resets the model. The view keeps its scroll position and delegates through every change but
// a move.

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace velka::ui {

class RowSyncListModel : public QAbstractListModel {
protected:
    using QAbstractListModel::QAbstractListModel;

    // Brings `rows` in line with `items`. `rowId(row)` and `itemId(item)` give the ids (unique
    // within each list); `make(item)` makes a row; `update(row, item)` refreshes a row that kept
    // its place and returns whether what it shows changed. True when rows came, went or moved.
    template<typename Row, typename Item, typename RowId, typename ItemId, typename Make, typename Update>
    bool syncRows(std::vector<Row>& rows, const QList<Item>& items, RowId rowId, ItemId itemId, Make make,
                  Update update)
    {
        bool moved = false;
        QSet<QString> wanted;
        wanted.reserve(items.size());
        for (const Item& item : items) {
            wanted.insert(itemId(item));
        }
        for (int end = static_cast<int>(rows.size()) - 1; end >= 0;) {
            if (wanted.contains(rowId(rows[end]))) {
                --end;
                continue;
            }
            int begin = end;
            while (begin > 0 && !wanted.contains(rowId(rows[begin - 1]))) {
                --begin;
            }
            beginRemoveRows({}, begin, end);
            rows.erase(rows.begin() + begin, rows.begin() + end + 1);
            endRemoveRows();
            moved = true;
            end = begin - 1;
        }
        QSet<QString> present;
        present.reserve(static_cast<qsizetype>(rows.size()));
        for (const Row& row : rows) {
            present.insert(rowId(row));
        }
        for (int i = 0; i < items.size(); ++i) {
            const Item& item = items.at(i);
            if (i < static_cast<int>(rows.size()) && rowId(rows[i]) == itemId(item)) {
                if (update(rows[i], item)) {
                    emit dataChanged(index(i), index(i));
                }
                continue;
            }
            if (present.contains(itemId(item))) {
                // A row moved: rebuild rather than work out the moves.
                resetRows(rows, items, make);
                return true;
            }
            // The run of new items that starts here.
            int last = i;
            while (last + 1 < items.size() && !present.contains(itemId(items.at(last + 1)))) {
                ++last;
            }
            beginInsertRows({}, i, last);
            std::vector<Row> inserted;
            inserted.reserve(last - i + 1);
            for (int k = i; k <= last; ++k) {
                inserted.push_back(make(items.at(k)));
            }
            rows.insert(rows.begin() + i, std::make_move_iterator(inserted.begin()),
                        std::make_move_iterator(inserted.end()));
            endInsertRows();
            moved = true;
            i = last;
        }
        if (rows.size() != static_cast<size_t>(items.size())) {
            // Repeated ids can leave rows behind that no longer match any item.
            resetRows(rows, items, make);
            return true;
        }
        return moved;
    }

private:
    template<typename Row, typename Item, typename Make>
    void resetRows(std::vector<Row>& rows, const QList<Item>& items, Make make)
    {
        beginResetModel();
        rows.clear();
        rows.reserve(items.size());
        for (const Item& item : items) {
            rows.push_back(make(item));
        }
        endResetModel();
    }
};

} // namespace velka::ui
