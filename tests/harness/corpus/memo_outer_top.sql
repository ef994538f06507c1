-- Memo columns under conditions above outer joins, and TOP over columns of
-- the same name.
CREATE TABLE ma (id INTEGER, x INTEGER, n VARCHAR(20));
CREATE TABLE mb (id INTEGER, m MEMO, w WIDEMEMO, n VARCHAR(20));
INSERT INTO ma VALUES (1, 10, 'one');
INSERT INTO ma VALUES (2, 20, 'two');
INSERT INTO ma VALUES (3, 30, 'three');
INSERT INTO ma VALUES (4, 40, 'four');
INSERT INTO mb VALUES (1, 'abc', 'abc', 'bone');
INSERT INTO mb VALUES (2, 'xyz', 'a wide text', 'btwo');
INSERT INTO mb VALUES (3, 'a much longer memo text than a field would hold', 'xyz', 'bthree');
INSERT INTO mb VALUES (5, 'abc', 'abc', 'bfive');
SELECT ma.id, mb.m FROM ma LEFT JOIN mb ON ma.id = mb.id WHERE mb.m LIKE 'a%';
SELECT ma.id FROM ma LEFT JOIN mb ON ma.id = mb.id WHERE mb.m = 'abc';
SELECT ma.id, mb.id FROM ma RIGHT JOIN mb ON ma.id = mb.id WHERE mb.m = 'abc';
SELECT mb.id FROM ma RIGHT JOIN mb ON ma.id = mb.id WHERE mb.m LIKE '%memo%';
SELECT ma.id, mb.w FROM ma LEFT JOIN mb ON ma.id = mb.id WHERE mb.w LIKE 'a%';
SELECT ma.id FROM ma LEFT JOIN mb ON ma.id = mb.id WHERE mb.w = 'xyz' OR mb.m = 'xyz';
SELECT ma.id, mb.m FROM ma LEFT JOIN mb ON ma.id = mb.id WHERE mb.m > 'abc';
SELECT ma.id FROM ma LEFT JOIN mb ON ma.id = mb.id AND mb.m = 'abc' WHERE ma.x > 5;
SELECT ma.id FROM ma JOIN mb ON ma.id = mb.id WHERE mb.m = 'abc';
SELECT TOP 1 ma.id, mb.id FROM ma JOIN mb ON ma.id = mb.id ORDER BY 1;
SELECT TOP 2 ma.id, mb.id, ma.n, mb.n FROM ma JOIN mb ON ma.id = mb.id ORDER BY 1 DESC;
SELECT TOP 2, 2 ma.id, mb.id FROM ma LEFT JOIN mb ON ma.id = mb.id ORDER BY 1;
SELECT TOP 3 ma.id, mb.id FROM ma LEFT JOIN mb ON ma.id = mb.id WHERE mb.m LIKE 'a%' ORDER BY 1;
SELECT TOP 2 ma.n, mb.n, ma.id FROM ma, mb WHERE ma.id = mb.id ORDER BY 3;
