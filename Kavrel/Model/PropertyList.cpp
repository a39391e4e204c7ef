/*
 * Turns property list XML into a flat map of text values and answers lookups from it. The bundled
 * list goes through the same parser as any other bytes, and a failure to open or parse ends in an
 * empty list, so callers see absent keys instead of an error.
 */
#include "Kavrel/Model/PropertyList.hpp"

#include "KavrelCore/Support/PropertyListValue.hpp"

#include <QFile>
#include <QXmlStreamReader>

namespace kavrel {

PropertyList PropertyList::parse(const QByteArray& xml) {
    std::map<std::string, std::string> values;
    QXmlStreamReader reader(xml);
    int dictDepth = 0;
    std::optional<std::string> key;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (name == QLatin1String("dict")) {
                ++dictDepth;
                // Entering a nested dictionary uses up the pending key, so a string that follows
                // the nested one cannot be stored under it.
                key.reset();
                continue;
            }
            // Only the top-level dictionary's own entries count.
            if (dictDepth != 1) {
                continue;
            }
            if (name == QLatin1String("key")) {
                key = reader.readElementText().toStdString();
            } else if (name == QLatin1String("string")) {
                const auto text = reader.readElementText().toStdString();
                if (key) {
                    // A key that occurs twice keeps its last text.
                    values[*key] = text;
                }
                key.reset();
            } else {
                // Any other element uses up the key too: in
                // `<key>A</key><array><string>x</string></array>` the array clears A, so x is
                // dropped.
                key.reset();
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("dict")) {
            --dictDepth;
        }
    }
    // Malformed XML also discards the entries read before the error.
    if (reader.hasError()) {
        return {};
    }
    return PropertyList(std::move(values));
}

PropertyList PropertyList::bundled() {
    QFile file(QStringLiteral(":/Info.plist"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return parse(file.readAll());
}

std::optional<std::string> PropertyList::raw(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> PropertyList::value(std::string_view key) const {
    return PropertyListValue::present(raw(key));
}

}  // namespace kavrel
