#pragma once

#include <QList>
#include <QString>

// The header collection of the next message: names and values in the order added.
class SmtpHeaders {
public:
    struct Item {
        QString name;
        QString value;
    };

    void Clear() { items_.clear(); }
    void Add(const QString &name, const QString &value) { items_.append({name, value}); }
    qsizetype Count() const { return items_.size(); }
    const QList<Item> &items() const { return items_; }

private:
    QList<Item> items_;
};
