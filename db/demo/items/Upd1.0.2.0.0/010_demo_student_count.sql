-- How many students a group has; groups without students count 0.
create or replace function demo_student_count(p_group_id integer) returns integer as $$
declare
  n integer;
begin
  select count(*) into n from demo_student where group_id = p_group_id;
  return n;
end;
$$ language plpgsql;
/
