#pragma once

// File listing, reading and removal shared by the JSON stores of the application folders.

#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace velka::storefiles {

// The direct, visible entries of `folder` sorted by name, or no value when the folder cannot
// be listed.
std::optional<QList<QFileInfo>> listVisibleEntries(const QString& folder);

// True for a regular file (or a link to one) whose last extension is "json" in any case.
bool isJsonFile(const QFileInfo& entry);

// Reads every JSON file among `entries`, in their order, as one JSON object and hands it to
// `accept`, which takes it and returns no value, or returns why it cannot use it. A file that
// cannot be read, or that `accept` refuses, is logged at error level on `category` as
// "[<tag>] failed to decode <file name>: <reason>" and left exactly as it is: nothing here
// changes, moves or deletes a file. The files are read and parsed on a few worker threads at
// once; `accept` and the logging run on the calling thread, in the order of `entries`.
void readJsonObjects(const QList<QFileInfo>& entries, const QLoggingCategory& category, const QString& tag,
                     const std::function<std::optional<QString>(const QJsonObject&)>& accept);
// The same, with the file each object came from.
void readJsonObjects(const QList<QFileInfo>& entries, const QLoggingCategory& category, const QString& tag,
                     const std::function<std::optional<QString>(const QFileInfo&, const QJsonObject&)>& accept);

// The pool the stores read many small files on: a few threads, so a folder of thousands of files
// is read in parallel without taking every core (or the global pool the callers may run on).
QThreadPool& readerPool();

// Removes "<stem>.json" from `folder` when it is there (a dangling link included). Returns the
// reason when it could not be removed; an absent file is not a failure.
std::optional<QString> removeJsonFile(const QString& folder, const QString& stem);

} // namespace velka::storefiles
