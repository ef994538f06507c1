-- Aliases in ORDER BY, derived tables, grouped subqueries and set operations of groups.
-- Written by generate_corpus.py; change that program, not this file.
CREATE TABLE t3 (k INTEGER, x INTEGER, y VARCHAR(10));
CREATE TABLE t4 (k INTEGER, z INTEGER, w VARCHAR(10));
CREATE TABLE t5 (z INTEGER, v INTEGER);
INSERT INTO t3 VALUES
  (1, 33, 'delta'),
  (4, 20, 'harbor'),
  (3, 28, 'ember'),
  (3, 34, 'ember'),
  (5, 9, 'delta'),
  (3, 25, 'cedar'),
  (3, 36, 'cedar'),
  (2, 32, 'apple'),
  (2, 16, 'bird'),
  (7, 23, 'apple'),
  (5, 32, 'delta'),
  (8, 12, 'delta'),
  (1, 15, 'cedar'),
  (6, 14, 'delta');
INSERT INTO t4 VALUES
  (7, 3, 'grape'),
  (2, 4, NULL),
  (8, 6, NULL),
  (2, 2, 'grape'),
  (1, 2, 'kite'),
  (9, 1, 'lemon'),
  (7, NULL, 'grape'),
  (8, 1, 'lemon'),
  (6, 6, 'fig'),
  (6, 4, 'grape'),
  (2, 6, 'grape'),
  (2, NULL, 'iris');
INSERT INTO t5 VALUES
  (3, 51),
  (7, 2),
  (8, 77),
  (6, 7),
  (4, 86),
  (2, 75),
  (5, 49),
  (1, 33);
SELECT k, count(*) FROM t3 GROUP BY k INTERSECT SELECT k, count(*) FROM t4 GROUP BY k ORDER BY 1, 2;
SELECT count(*) FROM t3, t5;
SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / 4);
SELECT k, x+7 AS shifted, y FROM t3 WHERE x > 1 ORDER BY shifted DESC, k, y;
SELECT DISTINCT TOP 4 k, y FROM t3 WHERE x > 10 ORDER BY 1, 2;
SELECT k, count(*) FROM t3 GROUP BY k UNION ALL SELECT k, count(*) FROM t4 GROUP BY k ORDER BY 1, 2;
SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / 6);
SELECT k, count(*) FROM t3 GROUP BY k UNION ALL SELECT k, count(*) FROM t4 GROUP BY k ORDER BY 1, 2;
SELECT count(*) FROM t3, t4 WHERE t3.x > 5;
SELECT k, count(*) AS n, sum(x) AS total FROM t3 GROUP BY k ORDER BY total DESC, k;
SELECT k, x FROM t3 WHERE CASE WHEN x > 4 THEN 1 ELSE 0 END = 1 ORDER BY 2, 1;
SELECT count(*) FROM t3, t4 WHERE t3.x > 6;
SELECT k, count(*) AS n, sum(x) AS total FROM t3 GROUP BY k ORDER BY total DESC, k;
SELECT count(*) FROM t4 LEFT JOIN t5 ON t4.z > 5;
SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / 3);
SELECT s.k, s.mx, t4.z FROM (SELECT k, max(x) AS mx FROM t3 GROUP BY k) AS s, t4 WHERE s.k = t4.k AND s.mx > 17 ORDER BY 1, 2, 3;
SELECT k, x FROM t3 WHERE CASE WHEN x > 0 THEN 1 ELSE 0 END = 1 ORDER BY 2, 1;
SELECT s.k, s.mx, t4.z FROM (SELECT k, max(x) AS mx FROM t3 GROUP BY k) AS s, t4 WHERE s.k = t4.k AND s.mx > 8 ORDER BY 1, 2, 3;
SELECT k, count(*) AS n, sum(x) AS total FROM t3 GROUP BY k ORDER BY total, k;
SELECT k, z FROM t4 WHERE k IN (SELECT k FROM t3 GROUP BY k HAVING count(*) > 1);
SELECT k, z FROM t4 WHERE k IN (SELECT k FROM t3 GROUP BY k HAVING count(*) > 2);
SELECT s.k, s.mx, t4.z FROM (SELECT k, max(x) AS mx FROM t3 GROUP BY k) AS s, t4 WHERE s.k = t4.k AND s.mx > 26 ORDER BY 1, 2, 3;
SELECT t4.k, t4.w FROM t4 WHERE NOT EXISTS (SELECT * FROM t3 WHERE t3.k = t4.k AND t3.x > 17) ORDER BY 1;
SELECT k, x+4 AS shifted, y FROM t3 WHERE x > 27 ORDER BY shifted DESC, k, y;
SELECT DISTINCT TOP 1 k, y FROM t3 WHERE x > 13 ORDER BY 1, 2;
SELECT k, x FROM t3 WHERE CASE WHEN x > 22 THEN 1 ELSE 0 END = 1 ORDER BY 2, 1;
SELECT t3.k, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t5.v BETWEEN t3.x AND t3.x + 47;
SELECT s.k, s.mx, t4.z FROM (SELECT k, max(x) AS mx FROM t3 GROUP BY k) AS s, t4 WHERE s.k = t4.k AND s.mx > 23 ORDER BY 1, 2, 3;
SELECT DISTINCT TOP 5 k, y FROM t3 WHERE x > 20 ORDER BY 1, 2;
SELECT k, count(*) FROM t3 GROUP BY k EXCEPT SELECT k, count(*) FROM t4 GROUP BY k ORDER BY 1, 2;
SELECT k, count(*) AS n, sum(x) AS total FROM t3 GROUP BY k ORDER BY total DESC, k;
SELECT k, z FROM t4 WHERE k IN (SELECT k FROM t3 GROUP BY k HAVING count(*) > 0);
SELECT k, count(*) FROM t3 GROUP BY k UNION ALL SELECT k, count(*) FROM t4 GROUP BY k ORDER BY 1, 2;
SELECT k, x FROM t3 WHERE CASE WHEN x > 5 THEN 1 ELSE 0 END = 1 ORDER BY 2, 1;
SELECT k, z FROM t4 WHERE k IN (SELECT k FROM t3 GROUP BY k HAVING count(*) > 1);
SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / 6);
SELECT k, z FROM t4 WHERE k IN (SELECT k FROM t3 GROUP BY k HAVING count(*) > 1);
SELECT count(*) FROM t4 LEFT JOIN t5 ON t4.z > 6;
SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / 6);
SELECT t4.k, t4.w FROM t4 WHERE NOT EXISTS (SELECT * FROM t3 WHERE t3.k = t4.k AND t3.x > 7) ORDER BY 1;
SELECT t4.k, t4.w FROM t4 WHERE NOT EXISTS (SELECT * FROM t3 WHERE t3.k = t4.k AND t3.x > 25) ORDER BY 1;
SELECT t3.k, t5.v FROM t3, t4, t5 WHERE t3.k = t4.k AND t4.z = t5.z AND t5.v BETWEEN t3.x AND t3.x + 32;
SELECT k, count(*) FROM t3 GROUP BY k HAVING count(*) > ((SELECT count(*) FROM t5) / 8);
SELECT count(*) FROM t3, t5;
SELECT s.k, s.mx, t4.z FROM (SELECT k, max(x) AS mx FROM t3 GROUP BY k) AS s, t4 WHERE s.k = t4.k AND s.mx > 20 ORDER BY 1, 2, 3;
SELECT k, x FROM t3 WHERE CASE WHEN x > 14 THEN 1 ELSE 0 END = 1 ORDER BY 2, 1;
SELECT count(*) FROM t3, t4 WHERE t3.x > 6;
SELECT k, x+1 AS shifted, y FROM t3 WHERE x > 4 ORDER BY shifted, k, y;
SELECT k, count(*) AS n, sum(x) AS total FROM t3 GROUP BY k ORDER BY total DESC, k;
SELECT k, x+5 AS shifted, y FROM t3 WHERE x > 9 ORDER BY shifted, k, y;
