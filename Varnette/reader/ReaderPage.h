#pragma once

#include <QString>

class StoredArticle;

// The self-contained reader document of an article: header, body and the style sheet at fontSize.
// The web reader always builds it at 17 so the text never changes with the live size; the PDF
// export builds it at the reading size.
QString readerPageHTML(const StoredArticle &article, double fontSize);

// The article body as the reader shows it: what a <noscript> holds stays in the tree (the page
// script's highlight positions count its text) with its attributes renamed, video posters and
// inline frame documents (srcdoc) dropped, so nothing there is requested; the rest unchanged.
QString inertBody(const QString &body);

// A font size as CSS text: "17" for whole values, else one decimal with a point ("17.5"),
// whatever the process locale.
QString cssNumber(double value);
