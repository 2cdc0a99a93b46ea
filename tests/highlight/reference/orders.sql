-- orders.sql: the month's orders
CREATE TABLE orders (
  id INTEGER PRIMARY KEY,
  note VARCHAR(80) DEFAULT 'it''s -- not a comment',
  total DECIMAL(10, 2)
);

/* one row each,
   over two lines */
SELECT o.id, "Total" AS t, COUNT(*)
FROM orders o
WHERE o.note LIKE '%x%' AND o.total > 10.5
GROUP BY o.id;
