/*
 * Answers text lookups from per-language tables built out of JSON files, trying the active
 * language first and Dutch second. The constructor loads the tables needed at the start, and
 * `setLanguage` adds one more the first time a language is chosen. One mutex covers the active
 * language and the table map, so lookups on other threads can run while the UI thread switches;
 * files are parsed outside it.
 */
#include "Kavrel/Copy/KavrelCopy.hpp"

#include "Kavrel/Copy/StandardUserDefaults.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <optional>

namespace kavrel {

namespace {

// Recurses with the joined key as the new prefix: under "record", {"stop": {"title": "X"}} becomes
// "record.stop.title". If two paths join to the same key, the one visited later wins.
void flatten(const QJsonObject& object, const std::string& prefix, auto& table) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = prefix + "." + it.key().toStdString();
        if (it.value().isString()) {
            table.insert_or_assign(key, it.value().toString());
        } else if (it.value().isObject()) {
            flatten(it.value().toObject(), key, table);
        }
        // Numbers, truth values, arrays and null are not texts.
    }
}

}  // namespace

KavrelCopy& KavrelCopy::shared() {
    // The static is initialised once even if several threads ask first at the same time. The
    // object is never deleted, so references to it stay valid until the process ends.
    static KavrelCopy* const instance = [] {
        auto* copy = new KavrelCopy(standardUserDefaults(), QStringLiteral(":/texts"));
        // Its signal is for the interface: it lives on the UI thread, wherever it was first asked.
        if (auto* app = QCoreApplication::instance(); app && copy->thread() != app->thread()) {
            // Qt lets an object be pushed only from the thread it lives in; this runs on the
            // creating thread, before anyone else has the pointer.
            copy->moveToThread(app->thread());
        }
        return copy;
    }();
    return *instance;
}

KavrelCopy::KavrelCopy(std::shared_ptr<KeyValueStore> defaults, QString textsFolder, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), textsFolder_(std::move(textsFolder)) {
    activeLanguage_ = defaults_->stringForKey(languageKey).value_or(std::string(defaultLanguage));
    language_ = QString::fromStdString(activeLanguage_);
    // Dutch answers for every missing text; another language is read when it is first shown.
    tables_.emplace(defaultLanguage, loadTable(textsFolder_, defaultLanguage));
    if (activeLanguage_ != defaultLanguage) tables_.emplace(activeLanguage_, loadTable(textsFolder_, activeLanguage_));
}

KavrelCopy::Table KavrelCopy::loadTable(const QString& textsFolder, std::string_view language) {
    Table table;
    for (const std::string_view family : families) {
        QFile file(QStringLiteral("%1/%2.%3.json")
                       .arg(textsFolder, QString::fromUtf8(language.data(), qsizetype(language.size())),
                            QString::fromUtf8(family.data(), qsizetype(family.size()))));
        if (!file.open(QIODevice::ReadOnly)) {
            // A missing family costs only its own texts; lookups for them go on to the next
            // fallback.
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject()) {
            continue;  // unparsable, or an array at the top
        }
        flatten(document.object(), std::string(family), table);
    }
    return table;
}

QString KavrelCopy::text(std::string_view key) const {
    std::lock_guard guard(lock_);
    if (const auto table = tables_.find(activeLanguage_); table != tables_.end()) {
        if (const auto found = table->second.find(key); found != table->second.end()) {
            return found->second;
        }
    }
    // Dereferenced unchecked: the constructor always adds a Dutch table, even an empty one, and no
    // table is ever removed.
    const Table& dutch = tables_.find(defaultLanguage)->second;
    if (const auto found = dutch.find(key); found != dutch.end()) {
        return found->second;
    }
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QString KavrelCopy::text(std::string_view key,
                         std::initializer_list<std::pair<QStringView, QString>> values) const {
    return fill(text(key), values);
}

QString KavrelCopy::language() const {
    std::lock_guard guard(lock_);
    return language_;
}

void KavrelCopy::setLanguage(const QString& code) {
    const std::string language = code.toStdString();
    // Only this thread adds tables, so the check needs no lock; the file is read outside it.
    std::optional<Table> table;
    // A code without files gets an empty table, so its files are not tried again on the next
    // switch.
    if (!tables_.contains(language)) table = loadTable(textsFolder_, language);
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        if (table) tables_.emplace(language, std::move(*table));
        activeLanguage_ = language;
        changed = language_ != code;
        language_ = code;
    }
    defaults_->setString(code.toStdString(), languageKey);
    // Announced after the lock is released: a directly connected slot may call `text`, which takes
    // the same non-recursive mutex and would deadlock.
    if (changed) {
        emit languageChanged(code);
    }
}

QString KavrelCopy::fill(QStringView text, std::initializer_list<std::pair<QStringView, QString>> values) {
    // One pass over the text, so a value that itself holds "{{…}}" is never expanded again.
    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype open = text.indexOf(u"{{", position);
        if (open < 0) {
            break;
        }
        const qsizetype close = text.indexOf(u"}}", open + 2);
        if (close < 0) {
            break;
        }
        const QStringView name = text.mid(open + 2, close - open - 2);
        // Names match exactly, spaces included, so "{{ version }}" is not filled by "version". If
        // a name is given twice, the first value is used.
        const auto value = std::find_if(values.begin(), values.end(), [&](const auto& pair) { return pair.first == name; });
        result += text.mid(position, open - position);
        if (value != values.end()) {
            result += value->second;
        } else {
            result += text.mid(open, close + 2 - open);
        }
        position = close + 2;
    }
    // Also copies an opening "{{" that has no end, as the loop stops there without moving
    // `position`: "v{{a}} {{b" with a=1 gives "v1 {{b".
    result += text.mid(position);
    return result;
}

}  // namespace kavrel
