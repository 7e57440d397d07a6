-- Light columns only: bodies live in article_body so that listing never touches them.
CREATE TABLE article (
    id INTEGER PRIMARY KEY,
    url TEXT NOT NULL,
    title TEXT NOT NULL,
    digest TEXT NOT NULL,
    account TEXT NOT NULL,
    cover TEXT NOT NULL,
    category TEXT NOT NULL,
    status TEXT NOT NULL,
    errorMessage TEXT NOT NULL,
    createdAt TEXT NOT NULL,
    publishTime TEXT NOT NULL,
    updatedAt REAL NOT NULL,
    readProgress REAL,
    readAt REAL
);
CREATE TABLE article_body (
    id INTEGER PRIMARY KEY,
    htmlContent TEXT,
    textContent TEXT
);
CREATE TABLE highlight (
    id TEXT PRIMARY KEY,
    articleId INTEGER NOT NULL,
    text TEXT NOT NULL,
    note TEXT NOT NULL,
    color TEXT NOT NULL,
    s INTEGER NOT NULL,
    so INTEGER NOT NULL,
    e INTEGER NOT NULL,
    eo INTEGER NOT NULL,
    createdAt REAL NOT NULL
);
CREATE INDEX highlight_article ON highlight(articleId);
