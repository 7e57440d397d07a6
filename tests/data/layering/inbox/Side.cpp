#include "export/Exporters.h"
#include "core/Up.h"
#include "Side.moc"
