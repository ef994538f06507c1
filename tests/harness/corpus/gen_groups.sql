-- GROUP BY, HAVING, aggregates and DISTINCT.
-- Written by generate_corpus.py; change that program, not this file.
CREATE TABLE t3 (k INTEGER, x INTEGER, y VARCHAR(10));
CREATE TABLE t4 (k INTEGER, z INTEGER, w VARCHAR(10));
CREATE TABLE t5 (z INTEGER, v INTEGER);
INSERT INTO t3 VALUES
  (2, 0, 'apple'),
  (6, 11, 'fig'),
  (1, 29, 'apple'),
  (7, 25, 'harbor'),
  (2, 14, 'cedar'),
  (8, 20, 'cedar'),
  (2, 17, 'delta'),
  (4, 1, 'cedar'),
  (2, 26, 'bird'),
  (5, 1, 'ember'),
  (3, 28, 'apple'),
  (3, 34, 'delta'),
  (5, 23, 'bird'),
  (1, 3, 'harbor');
INSERT INTO t4 VALUES
  (9, 5, 'fig'),
  (1, 2, 'fig'),
  (10, NULL, NULL),
  (8, 6, NULL),
  (10, 6, 'kite'),
  (5, 6, 'grape'),
  (7, 6, 'juniper'),
  (5, 3, NULL),
  (10, 5, 'lemon'),
  (3, NULL, 'kite'),
  (5, NULL, 'harbor'),
  (4, NULL, 'kite');
INSERT INTO t5 VALUES
  (1, 14),
  (4, 58),
  (5, 63),
  (9, 43),
  (7, 74),
  (2, 52),
  (3, 8),
  (8, 71);
CREATE TABLE t6 (g INTEGER, h VARCHAR(10), m INTEGER, q INTEGER);
INSERT INTO t6 VALUES
  (1, 'south', -13, 3),
  (2, 'west', 14, 8),
  (3, 'east', 9, NULL),
  (5, 'south', 0, 2),
  (1, 'east', 43, 1),
  (3, 'west', -9, 1),
  (1, 'north', 31, 2),
  (5, 'north', -2, 6),
  (1, 'east', 30, 3),
  (3, 'west', -17, 2),
  (2, 'south', 76, 5),
  (4, 'east', 55, 7),
  (4, 'south', 52, 6),
  (5, 'south', 32, 7),
  (5, 'east', 26, 5),
  (5, 'north', 4, 5),
  (1, 'west', 27, NULL),
  (4, 'south', 70, NULL),
  (1, 'north', -17, 8),
  (2, 'north', 71, 0),
  (3, 'north', -7, NULL),
  (2, 'south', 61, NULL),
  (4, 'west', -8, NULL),
  (4, 'south', 55, 0),
  (5, 'west', 40, NULL),
  (5, 'east', 40, NULL),
  (5, 'west', -13, 2),
  (5, 'south', 41, 3),
  (5, 'south', 2, 5),
  (4, 'west', 61, 2),
  (2, 'west', -4, 7),
  (3, 'west', 58, 2),
  (3, 'north', 44, 3),
  (4, 'north', 12, 1),
  (1, 'south', 16, NULL),
  (2, 'west', -14, 5),
  (3, 'south', -18, NULL),
  (4, 'north', 72, NULL),
  (2, 'north', 6, 3),
  (3, 'west', -4, 4);
SELECT g, max(m-g), max(CASE WHEN q > 4 THEN m ELSE 0 END) FROM t6 WHERE q IS NOT NULL GROUP BY g HAVING max(m) < 61;
SELECT min(q) FROM t6 WHERE m > 41;
SELECT t3.k, t3.y, count(t4.w) FROM t3, t4 WHERE t3.k = t4.k GROUP BY t3.k, t3.y ORDER BY 1,2;
SELECT DISTINCT q, m-m FROM t6 WHERE g IN (1, 3, 5);
SELECT DISTINCT g*2, q FROM t6 WHERE m > 10;
SELECT min(q) FROM t6 WHERE m > 44;
SELECT t3.k, max(t3.x) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.k;
SELECT h, g*2+1, g, count(q), count(DISTINCT h), max(m) FROM t6 WHERE m BETWEEN 0 AND 49 GROUP BY h, g HAVING max(m) < 62 ORDER BY 1 DESC,5 DESC,4 DESC,2 DESC,6 DESC,3;
SELECT max(m), min(m) FROM t6 WHERE m > 39;
SELECT g, h, sum(m*2+1) FROM t6 WHERE h IN ('east', 'west') GROUP BY g, h HAVING min(m) > -10 ORDER BY 1,2;
SELECT h, avg(m) FROM t6 WHERE h IN ('east', 'west') GROUP BY h HAVING count(*) > 2;
SELECT g, h, count(*), count(DISTINCT q), max(CASE WHEN q > 4 THEN m ELSE 0 END) FROM t6 WHERE m BETWEEN 0 AND 20 GROUP BY g, h HAVING sum(m) > 124 ORDER BY 1,2;
SELECT avg(m), max(h) FROM t6 WHERE m > 50;
SELECT DISTINCT q, g*2 FROM t6 ORDER BY 1,2;
SELECT h, max(CASE WHEN q > 4 THEN m ELSE 0 END) FROM t6 WHERE q IS NOT NULL GROUP BY h HAVING min(m) > -3 ORDER BY 1;
SELECT g, g*2+1, count(*) FROM t6 GROUP BY g HAVING max(m) < 45;
SELECT DISTINCT g*2 FROM t6;
SELECT t3.k, count(t4.w), min(t4.z) FROM t3 INNER JOIN t4 ON t3.k = t4.k GROUP BY t3.k ORDER BY 1;
SELECT sum(m), count(DISTINCT q), sum(m*2+1) FROM t6 WHERE m > 28;
SELECT h, min(q) FROM t6 WHERE m BETWEEN 0 AND 39 GROUP BY h HAVING max(m) < 59 ORDER BY 1;
SELECT g, h, sum(CASE WHEN m > 20 THEN 1 ELSE 0 END), sum(m*2+1), sum(m) FROM t6 WHERE q IS NOT NULL GROUP BY g, h HAVING min(m) > -7 ORDER BY 1,2;
SELECT h, max(m-g), max(m) FROM t6 WHERE h IN ('east', 'west') GROUP BY h;
SELECT g, h, min(h), max(m), max(h) FROM t6 WHERE h IN ('east', 'west') GROUP BY g, h HAVING max(m) < 72;
SELECT t3.y, sum(t4.z) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.y ORDER BY 1;
SELECT g, g*2+1, count(q), sum(q), min(q) FROM t6 WHERE m > 13 GROUP BY g HAVING count(*) > 3 ORDER BY 1;
SELECT g, g*4+1, count(q), sum(m), min(q) FROM t6 WHERE q IS NOT NULL GROUP BY g HAVING min(m) > 17 ORDER BY 1;
SELECT DISTINCT h, m-m FROM t6 WHERE m > -6;
SELECT DISTINCT q, m-m FROM t6 WHERE m > 37 ORDER BY 1,2;
SELECT h, count(*), max(m-g), count(DISTINCT q) FROM t6 WHERE m BETWEEN 0 AND 40 GROUP BY h HAVING count(*) > 2 ORDER BY 1;
SELECT h, max(m-g), max(m), count(*) FROM t6 GROUP BY h HAVING sum(m) > 125;
SELECT t3.y, max(t3.x) FROM t3 INNER JOIN t4 ON t3.k = t4.k GROUP BY t3.y;
SELECT h, g, min(m) FROM t6 WHERE q IS NOT NULL GROUP BY h, g HAVING max(m) < 61 ORDER BY 1,2;
SELECT DISTINCT q, g FROM t6 ORDER BY 1,2;
SELECT TOP 3 g, min(m), sum(m), count(DISTINCT h) FROM t6 WHERE m BETWEEN 0 AND 45 GROUP BY g HAVING max(m) < 62 ORDER BY 4 DESC,3,2 DESC,1;
SELECT g, h, max(CASE WHEN q > 4 THEN m ELSE 0 END), sum(q) FROM t6 WHERE m BETWEEN 0 AND 38 GROUP BY g, h ORDER BY 1,2;
SELECT h, g, max(h), avg(m) FROM t6 GROUP BY h, g HAVING count(*) > 3;
SELECT sum(m), sum(q), max(m-g) FROM t6 WHERE m > -19;
SELECT g, min(h) FROM t6 GROUP BY g HAVING count(*) > 3 ORDER BY 1;
SELECT t3.y, min(t4.z), sum(t4.z) FROM t3 INNER JOIN t4 ON t3.k = t4.k GROUP BY t3.y;
SELECT sum(m*2+1), sum(m) FROM t6 WHERE m > -3;
SELECT TOP 3 g, g*2+1, h, min(q) FROM t6 WHERE m > 8 GROUP BY g, h HAVING sum(m) > 91 ORDER BY 4 DESC,2 DESC,3,1;
SELECT TOP 1 g, h, sum(m*2+1) FROM t6 WHERE h IN ('east', 'west') GROUP BY g, h HAVING max(m) < 38 ORDER BY 2,1,3 DESC;
SELECT DISTINCT h FROM t6 WHERE g IN (1, 3, 5);
SELECT t3.y, sum(t4.z), count(t4.w) FROM t3 INNER JOIN t4 ON t3.k = t4.k GROUP BY t3.y ORDER BY 1;
SELECT t3.k, t3.y, count(t4.w), min(t4.z) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.k, t3.y;
SELECT g, h, sum(m*2+1) FROM t6 WHERE h IN ('east', 'west') GROUP BY g, h HAVING count(*) > 3 ORDER BY 3 DESC,1 DESC,2;
SELECT g, h, sum(q) FROM t6 WHERE q IS NOT NULL GROUP BY g, h HAVING count(*) > 3 ORDER BY 1,2;
SELECT h, count(DISTINCT h), sum(m) FROM t6 GROUP BY h HAVING min(m) > -4 ORDER BY 1 DESC,2 DESC,3 DESC;
SELECT g, max(CASE WHEN q > 4 THEN m ELSE 0 END), min(q), sum(m*2+1) FROM t6 WHERE h IN ('east', 'west') GROUP BY g HAVING sum(m) > 140 ORDER BY 4,1 DESC,3,2 DESC;
SELECT h, max(m-g), count(DISTINCT h) FROM t6 WHERE q IS NOT NULL GROUP BY h HAVING min(m) > -3 ORDER BY 3 DESC,1 DESC,2;
SELECT max(CASE WHEN q > 4 THEN m ELSE 0 END), max(q), min(m) FROM t6 WHERE m > 61;
SELECT h, max(m-g), avg(m), max(CASE WHEN q > 4 THEN m ELSE 0 END) FROM t6 WHERE q IS NOT NULL GROUP BY h ORDER BY 1;
SELECT g, h, count(DISTINCT q), sum(CASE WHEN m > 20 THEN 1 ELSE 0 END), sum(m*2+1) FROM t6 WHERE h IN ('east', 'west') GROUP BY g, h HAVING sum(m) > 136 ORDER BY 1,2;
SELECT t3.k, count(t4.w) FROM t3, t4 WHERE t3.k = t4.k GROUP BY t3.k ORDER BY 1;
SELECT h, min(q) FROM t6 WHERE m > -1 GROUP BY h HAVING sum(m) > 70 ORDER BY 1;
SELECT max(q), count(q), min(h) FROM t6 WHERE m > 86;
SELECT h, sum(m*2+1), count(*), max(m) FROM t6 WHERE q IS NOT NULL GROUP BY h ORDER BY 1;
SELECT g, g*3+1, count(DISTINCT q), sum(q) FROM t6 WHERE q IS NOT NULL GROUP BY g HAVING count(*) > 1;
SELECT DISTINCT q, g FROM t6 WHERE m > 50;
SELECT h, g, sum(m), min(m) FROM t6 GROUP BY h, g HAVING max(m) < 44 ORDER BY 1,2;
SELECT h, sum(q), min(q), max(q) FROM t6 GROUP BY h ORDER BY 1;
SELECT DISTINCT m-m, q FROM t6 WHERE m > 48 ORDER BY 1,2;
SELECT h, g, max(h), sum(m) FROM t6 WHERE m > 56 GROUP BY h, g HAVING count(*) > 3;
SELECT t3.k, count(t4.w), max(t3.x) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.k ORDER BY 1;
SELECT sum(m), min(m) FROM t6 WHERE m > 38;
SELECT g, g*2+1, min(q), max(m-g), max(CASE WHEN q > 4 THEN m ELSE 0 END) FROM t6 WHERE m > 9 GROUP BY g ORDER BY 1;
SELECT g, min(q), sum(m*2+1), min(h) FROM t6 GROUP BY g HAVING min(m) > -13;
SELECT g, g*3+1, h, count(DISTINCT h), max(q), count(*) FROM t6 WHERE m > 12 GROUP BY g, h;
SELECT h, max(m-g), count(*) FROM t6 WHERE m > 21 GROUP BY h HAVING min(m) > 0 ORDER BY 1;
SELECT h, min(h), count(q), count(*) FROM t6 WHERE h IN ('east', 'west') GROUP BY h HAVING max(m) < 60;
SELECT t3.k, count(*) FROM t3, t4 WHERE t3.k = t4.k GROUP BY t3.k;
SELECT min(m), max(h), min(h) FROM t6 WHERE m > 72;
SELECT TOP 2 h, sum(m), sum(CASE WHEN m > 20 THEN 1 ELSE 0 END) FROM t6 GROUP BY h ORDER BY 2,1 DESC,3;
SELECT g, g*4+1, max(q), max(m-g) FROM t6 WHERE m > 47 GROUP BY g HAVING min(m) > 10 ORDER BY 1;
SELECT g, max(h) FROM t6 WHERE h IN ('east', 'west') GROUP BY g HAVING count(*) > 1 ORDER BY 1;
SELECT DISTINCT q, h FROM t6;
SELECT g, h, avg(m) FROM t6 WHERE q IS NOT NULL GROUP BY g, h HAVING min(m) > -6 ORDER BY 3,2,1 DESC;
SELECT h, g*4+1, g, avg(m), sum(m*2+1), sum(m) FROM t6 WHERE q IS NOT NULL GROUP BY h, g HAVING min(m) > 7 ORDER BY 1,2;
SELECT g, max(CASE WHEN q > 4 THEN m ELSE 0 END), max(q), max(m-g) FROM t6 GROUP BY g HAVING sum(m) > 106 ORDER BY 1;
SELECT t3.k, t3.y, count(t4.w) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.k, t3.y;
SELECT DISTINCT m-m, g*2 FROM t6;
SELECT TOP 2 h, g, max(q), max(m-g) FROM t6 WHERE m BETWEEN 0 AND 37 GROUP BY h, g HAVING count(*) > 1 ORDER BY 4 DESC,3 DESC,2,1;
SELECT t3.y, max(t3.x) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.y;
SELECT TOP 3 h, g*3+1, g, count(*), count(DISTINCT h) FROM t6 WHERE h IN ('east', 'west') GROUP BY h, g HAVING count(*) > 1 ORDER BY 1,4 DESC,2,5 DESC,3;
SELECT g, g*3+1, h, sum(q), sum(m*2+1) FROM t6 GROUP BY g, h HAVING min(m) > -13 ORDER BY 1,2;
SELECT TOP 2 h, sum(q), sum(CASE WHEN m > 20 THEN 1 ELSE 0 END), count(*) FROM t6 WHERE h IN ('east', 'west') GROUP BY h HAVING max(m) < 77 ORDER BY 1,4 DESC,3,2;
SELECT DISTINCT q FROM t6 WHERE m > 1 ORDER BY 1;
SELECT t3.k, min(t4.z), max(t3.x) FROM t3 INNER JOIN t4 ON t3.k = t4.k GROUP BY t3.k;
SELECT h, g*4+1, g, max(CASE WHEN q > 4 THEN m ELSE 0 END) FROM t6 WHERE m > -2 GROUP BY h, g HAVING sum(m) > 86 ORDER BY 2 DESC,4 DESC,3 DESC,1;
SELECT h, g, count(DISTINCT h), max(q), count(*) FROM t6 WHERE m > 35 GROUP BY h, g HAVING sum(m) > 147;
SELECT min(m), min(h) FROM t6 WHERE m > 81;
SELECT h, g, sum(CASE WHEN m > 20 THEN 1 ELSE 0 END), count(DISTINCT h), max(m-g) FROM t6 WHERE m > 32 GROUP BY h, g ORDER BY 1,2;
SELECT t3.y, count(*), count(t4.w) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.y ORDER BY 1;
SELECT h, min(m) FROM t6 WHERE m BETWEEN 0 AND 26 GROUP BY h HAVING min(m) > -19 ORDER BY 1;
SELECT DISTINCT g*2 FROM t6 WHERE g IN (1, 3, 5);
SELECT g, h, min(m) FROM t6 WHERE m > 35 GROUP BY g, h HAVING count(*) > 2 ORDER BY 1,2;
SELECT g, h, count(*), min(h) FROM t6 WHERE q IS NOT NULL GROUP BY g, h HAVING min(m) > 17 ORDER BY 1,2;
SELECT t3.k, sum(t4.z) FROM t3 LEFT JOIN t4 ON t3.k = t4.k GROUP BY t3.k;
SELECT DISTINCT q FROM t6;
SELECT g, sum(CASE WHEN m > 20 THEN 1 ELSE 0 END) FROM t6 GROUP BY g HAVING min(m) > -4 ORDER BY 1;
