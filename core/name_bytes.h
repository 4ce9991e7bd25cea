#pragma once
// File names are bytes to the system, and need not be UTF-8: a name from
// another machine or an old tool may hold "\xFF\xFE". Qt decodes such bytes
// into U+FFFD and cannot find the file again by that string. Here a name's
// bytes go into a QString and come back unchanged: UTF-8 where they are
// UTF-8, every other byte as a lone surrogate U+DC80..U+DCFF, which no UTF-8
// text can hold. Such a string opens the file; shownName() is what a user
// reads.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmar {

QString nameFromBytes(QByteArrayView bytes);
// The bytes nameFromBytes() was given; any other string as UTF-8.
QByteArray bytesOfName(QStringView name);
// The name as it is shown and written into tables: each byte that was not
// UTF-8 as the replacement character U+FFFD.
QString shownName(const QString& name);

// The names (from nameFromBytes) of the regular files in `folder`, links
// followed, whose names end in `suffix` in any case, hidden ones left out;
// in no particular order. Empty when the folder cannot be read.
QStringList filesIn(const QString& folder, QByteArrayView suffix);

}  // namespace velmar
