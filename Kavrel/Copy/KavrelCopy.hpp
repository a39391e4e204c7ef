#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QObject>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kavrel {

/// The text catalogue: every text the app shows, in Dutch ("nl", the default) and English ("en").
///
/// Texts come from the JSON tables "<language>.<family>.json" under `textsFolder` (the
/// resources at ":/texts" in the app). A key is the family, ".", and the nested names of the
/// JSON objects joined by "." ("record.stop_heading", "mac.menubar_quit").
///
/// Write every key as one whole string literal in the code, for example
///     KavrelCopy::shared().text("record.stop_heading")
/// A test reads the app's sources and checks that every literal of the form "<family>.<name>"
/// exists in both languages; a key put together at run time escapes that check.
///
/// A text may hold placeholders "{{name}}"; the caller fills them in, with `fill` or the
/// `text` overload that takes the values.
///
/// `text` may be called from any thread; the rest belongs to the UI thread.
class KavrelCopy final : public QObject {
    Q_OBJECT
public:
    /// The families, in the order they are loaded.
    static constexpr std::string_view families[] = {"account",    "auth",   "common",   "dashboard", "onboarding",
                                                    "record",     "settings", "success", "mac"};
    static constexpr std::string_view defaultLanguage = "nl";
    /// The preferences key of the chosen language.
    static constexpr std::string_view languageKey = "kavrel_app_language";

    /// The app's catalogue over its resources and the standard preferences, made on first use.
    static KavrelCopy& shared();

    /// A catalogue over the tables in `textsFolder` that keeps its language in `defaults`.
    KavrelCopy(std::shared_ptr<KeyValueStore> defaults, QString textsFolder, QObject* parent = nullptr);

    /// The text of `key` in the active language, else in Dutch, else the key itself.
    QString text(std::string_view key) const;
    /// The text of `key` with its placeholders filled in.
    QString text(std::string_view key, std::initializer_list<std::pair<QStringView, QString>> values) const;

    /// The language code the interface shows ("nl" or "en"; a stored code is taken as it is).
    QString language() const;
    /// Switches to `code` (not checked: a code without a table answers Dutch), keeps it in the
    /// preferences and announces it.
    void setLanguage(const QString& code);

    /// `text` with every "{{name}}" whose name is given replaced by its value; other
    /// placeholders stay as they are, and values are inserted literally.
    static QString fill(QStringView text, std::initializer_list<std::pair<QStringView, QString>> values);

signals:
    void languageChanged(const QString& language);

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Table = std::unordered_map<std::string, QString, KeyHash, std::equal_to<>>;

    static Table loadTable(const QString& textsFolder, std::string_view language);

    const std::shared_ptr<KeyValueStore> defaults_;

    const QString textsFolder_;

    mutable std::mutex lock_;  // guards activeLanguage_, language_ and adding to tables_
    std::string activeLanguage_;
    QString language_;
    // Dutch and the starting language from the constructor; another language is added (under the
    // lock, never removed) when the UI thread first switches to it.
    std::map<std::string, Table, std::less<>> tables_;
};

/// The shared catalogue's text of `key`: the screens' shorthand.
inline QString copy(std::string_view key) { return KavrelCopy::shared().text(key); }

}  // namespace kavrel
