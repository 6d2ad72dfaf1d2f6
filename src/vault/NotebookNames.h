#pragma once

// The four built-in notebook names: offered before the vault has notebooks
// of its own and kept among the choices after.

#include <QStringList>

namespace pellum {

// "İş", "Kişisel", "Okuma", "Fikirler", in this order.
const QStringList &defaultNotebookNames();

} // namespace pellum
