-- report.sql: orders per customer
SELECT c.name, COUNT(o.id) AS orders
FROM customers c
LEFT JOIN orders o ON o.customer_id = c.id
WHERE c.note <> 'it''s -- not a comment'
GROUP BY c.name /* one row each */
ORDER BY orders DESC;
