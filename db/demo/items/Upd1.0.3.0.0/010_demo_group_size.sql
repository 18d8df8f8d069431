-- Each group keeps its size, filled from the students already there.
alter table demo_group add column student_count integer not null default 0;

begin
  update demo_group set student_count = demo_student_count(group_id);
end;
/
commit;
